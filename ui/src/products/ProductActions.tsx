import type { HubProduct, MoonbaseProgress } from "../bridge/types";
import { progressNumbers } from "./format";
import { productAction, type ProductAction } from "./productAction";
import { installationOf, type ProductHandlers } from "./shared";

const INSTALL_WORDS: Partial<Record<ProductAction, string>> = {
  install: "Install",
  update: "Update",
  repair: "Repair",
};

const INSTALL_NOTE = "Close your DAW before installing. AU and VST3 are installed together.";

interface ProductActionsProps extends Omit<ProductHandlers, "onDetails"> {
  product: HubProduct;
  detailed?: boolean;
}

interface TransferProps {
  product: HubProduct;
  progress: MoonbaseProgress | null;
  onCancel: () => void;
}

// Before the first progress event, and while installing, the bar has no value.
function Transfer({ product, progress, onCancel }: TransferProps) {
  const installing = progress?.phase === "installing";
  const numbers = progress && !installing ? progressNumbers(progress.downloaded_bytes, progress.total_bytes) : undefined;
  const word = installing ? "Installing" : "Downloading";
  return (
    <div className="download-action transfer">
      <span className="transfer-label">
        {installing ? "Installing…" : "Downloading…"}
        {numbers ? ` ${numbers.percent}%` : null}
      </span>
      {numbers ? (
        <progress aria-label={`${word} ${product.name}`} value={numbers.value} max={numbers.total} />
      ) : (
        <progress aria-label={`${word} ${product.name}`} max={1} />
      )}
      <button type="button" className="text-button cancel-transfer" onClick={onCancel}>
        Cancel installation
      </button>
    </div>
  );
}

function detailNote(action: ProductAction, missing: readonly string[] | undefined): string {
  switch (action) {
    case "repair":
      return `Missing: ${(missing ?? []).join(", ")}. Repair installs every format again.`;
    case "install":
    case "update":
      return INSTALL_NOTE;
    case "unavailable":
      return "There is no Mac release for this product yet.";
    default:
      return "";
  }
}

// The one action of a product: a button, or the running transfer when the job is this product's.
export function ProductActions({ product, detailed = false, busy, job, installations, onInstall, onCancel, onBuy }: ProductActionsProps) {
  if (job !== null && job.productId === product.id) {
    return <Transfer product={product} progress={job.progress} onCancel={onCancel} />;
  }
  const installation = installationOf(installations, product.id);
  const action = productAction(product, installation);
  const inactive = busy || job !== null;

  let button;
  if (action === "buy") {
    button = (
      <button type="button" className="button install-action" disabled={inactive} onClick={() => onBuy(product)}>
        {product.price ? `Buy · ${product.price}` : "Buy"}
      </button>
    );
  } else if (action === "installed") {
    button = (
      <button type="button" className="button installed-action" disabled>
        Installed
      </button>
    );
  } else if (action === "unavailable") {
    button = (
      <button type="button" className="button disabled-action" aria-label={`${product.name} is not available yet`} disabled>
        Not available yet
      </button>
    );
  } else {
    const word = INSTALL_WORDS[action]!;
    button = (
      <button
        type="button"
        className="button install-action"
        aria-label={`${word} ${product.name}`}
        disabled={inactive}
        onClick={() => onInstall(product)}
      >
        {word}
      </button>
    );
  }
  return (
    <div className="download-action">
      {button}
      {detailed ? <p className="detail-note">{detailNote(action, installation?.missing)}</p> : null}
    </div>
  );
}
