import { Component, createRef, type ReactNode } from "react";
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
    <>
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
    </>
  );
}

interface ActionBlockProps {
  transfer: boolean;
  children: ReactNode;
}

// The block that holds a product's action. When the transfer replaces the focused action button, or
// the job ends under the focused cancel button, the focused element leaves the page and the focus
// would fall to the page body: it moves to the control that took its place instead. Focus elsewhere
// is left alone. The focus has to be looked at right before the page changes, which only a class
// component's snapshot can do. The block itself takes the focus (by script only) when the action
// that follows the job is a disabled button.
class ActionBlock extends Component<ActionBlockProps> {
  private readonly block = createRef<HTMLDivElement>();

  override getSnapshotBeforeUpdate(previous: ActionBlockProps): boolean {
    const block = this.block.current;
    return previous.transfer !== this.props.transfer && block !== null && block.contains(document.activeElement);
  }

  override componentDidUpdate(_previous: ActionBlockProps, _state: unknown, heldFocus: boolean): void {
    const block = this.block.current;
    if (!heldFocus || block === null || block.contains(document.activeElement)) return;
    const control = block.querySelector<HTMLButtonElement>(this.props.transfer ? ".cancel-transfer" : "button:not(:disabled)");
    (control ?? block).focus();
  }

  override render() {
    return (
      <div ref={this.block} className={this.props.transfer ? "download-action transfer" : "download-action"} tabIndex={-1}>
        {this.props.children}
      </div>
    );
  }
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
    return (
      <ActionBlock transfer>
        <Transfer product={product} progress={job.progress} onCancel={onCancel} />
      </ActionBlock>
    );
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
    <ActionBlock transfer={false}>
      {button}
      {detailed ? <p className="detail-note">{detailNote(action, installation?.missing)}</p> : null}
    </ActionBlock>
  );
}
