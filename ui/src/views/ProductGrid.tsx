import type { MouseEvent, ReactNode } from "react";
import type { HubProduct, MoonbaseInstallation } from "../bridge/types";
import { CoverArt } from "../components/art/CoverArt";
import { Icon } from "../components/Icon";
import { formatBytes } from "../products/format";
import { ProductActions } from "../products/ProductActions";
import { installationOf, type ProductHandlers } from "../products/shared";

export function shownVersion(product: HubProduct, installation: MoonbaseInstallation | undefined): string {
  return installation?.version || product.current_version || "";
}

export function accessText(product: HubProduct): string {
  const items: string[] = [];
  if (product.prerelease) items.push("Pre-release");
  if (!product.owned && product.price) items.push(product.price);
  return items.join(" · ");
}

export function knownSize(size: number | null): size is number {
  return typeof size === "number" && size > 0;
}

function ProductCard({ product, ...handlers }: ProductHandlers & { product: HubProduct }) {
  const installation = installationOf(handlers.installations, product.id);
  const version = shownVersion(product, installation);
  const access = accessText(product);
  const name = product.name;

  const openDetails = (event: MouseEvent<HTMLButtonElement>) => {
    // The dialog gives the focus back to the element that had it; a pointer press alone does not
    // focus a button everywhere.
    event.currentTarget.focus({ preventScroll: true });
    handlers.onDetails(product.id);
  };

  return (
    <article className="product-card">
      <CoverArt product={{ slug: product.id, name }} small />
      <div className="product-name">
        <h2>{name}</h2>
        <p className="product-meta">
          {product.tagline || "Plugin"}
          {access !== "" ? (
            <>
              <span className="access-separator">{" · "}</span>
              <span className="meta-access">{access}</span>
            </>
          ) : null}
          {version !== "" ? (
            <>
              {" · "}
              <span className="meta-version">{version}</span>
            </>
          ) : null}
        </p>
      </div>
      <span className="product-version" aria-label="Version" data-known={version !== ""}>
        {version !== "" ? version : "—"}
      </span>
      <span className="product-size" data-known={knownSize(product.download_size)}>
        {formatBytes(product.download_size)}
      </span>
      <ProductActions product={product} {...handlers} />
      <button type="button" className="icon-button product-more" aria-label={`View details for ${name}`} onClick={openDetails}>
        ···
      </button>
    </article>
  );
}

interface ProductGridProps extends ProductHandlers {
  products: readonly HubProduct[];
  empty: ReactNode;
  onRefresh?: () => void;
}

export function ProductGrid({ products, empty, onRefresh, ...handlers }: ProductGridProps) {
  return (
    <>
      {onRefresh ? (
        <div className="collection-controls">
          <span />
          <div className="library-tools">
            <button type="button" className="icon-button" aria-label="Refresh library" disabled={handlers.busy} onClick={onRefresh}>
              <Icon name="refresh" />
            </button>
          </div>
        </div>
      ) : null}
      {products.length > 0 ? (
        <div className="product-grid">
          {products.map((product) => (
            <ProductCard key={product.id} product={product} {...handlers} />
          ))}
        </div>
      ) : (
        empty
      )}
    </>
  );
}
