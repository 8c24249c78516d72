import { useEffect, useRef } from "react";
import type { HubProduct, MoonbaseInstallation } from "../bridge/types";
import { ProductGallery } from "../components/art/CoverArt";
import { Icon } from "../components/Icon";
import { SurfaceDialog } from "../components/SurfaceDialog";
import { formatBytes } from "../products/format";
import { ProductActions } from "../products/ProductActions";
import { installationOf, type ProductHandlers } from "../products/shared";
import { knownSize } from "./ProductGrid";

function latestText(product: HubProduct): string {
  return (product.current_version ?? "Not released yet") + (product.prerelease ? " (pre-release)" : "");
}

function installedText(installation: MoonbaseInstallation | undefined): string {
  if (installation?.installed) {
    const formats = installation.formats.map((format) => format.toUpperCase()).join(" + ");
    return `${installation.version ?? "Yes"} · ${formats}`;
  }
  return installation?.incomplete ? "Incomplete" : "No";
}

interface ProductDetailsDialogProps extends ProductHandlers {
  product: HubProduct;
  onClose: () => void;
}

export function ProductDetailsDialog({ product, onClose, onDetails: _onDetails, ...handlers }: ProductDetailsDialogProps) {
  const closeRef = useRef<HTMLButtonElement>(null);
  const installation = installationOf(handlers.installations, product.id);

  useEffect(() => {
    closeRef.current?.focus();
  }, []);

  return (
    <SurfaceDialog labelledBy="product-detail-title" className="product-dialog" onClose={onClose}>
      <button ref={closeRef} type="button" className="icon-button detail-close" aria-label="Close product details" onClick={onClose}>
        <Icon name="close" />
      </button>
      <div className="drawer-content">
        <ProductGallery product={{ slug: product.id, name: product.name }} />
        <h2 id="product-detail-title">{product.name}</h2>
        <dl className="detail-metadata">
          <div>
            <dt>Latest</dt>
            <dd>{latestText(product)}</dd>
          </div>
          <div>
            <dt>Installed</dt>
            <dd>{installedText(installation)}</dd>
          </div>
          {knownSize(product.download_size) ? (
            <div>
              <dt>Size</dt>
              <dd>{formatBytes(product.download_size)}</dd>
            </div>
          ) : null}
        </dl>
        <ProductActions product={product} detailed {...handlers} />
        {product.description !== "" ? <p className="product-description">{product.description}</p> : null}
        <section className="compatibility">
          <h3>Compatibility</h3>
          <p>macOS · Audio Unit and VST3</p>
        </section>
      </div>
    </SurfaceDialog>
  );
}
