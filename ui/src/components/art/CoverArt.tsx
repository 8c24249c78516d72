import { useState } from "react";
import { ArtDescriptor, coverUrl, failedCovers, TAMSEL_SCREENSHOT } from "./covers";
import { VELMORA_GALLERY, velmoraPicture, velmoraSources } from "./velmora";
import { VelmoraArt } from "./VelmoraArt";

// The product's remote cover; once it fails, the built-in fallback for the rest of the run.
export function CoverArt({ product, small = false }: { product: ArtDescriptor; small?: boolean }) {
  const [missing, setMissing] = useState(() => failedCovers.has(product.slug));
  if (missing || failedCovers.has(product.slug)) return <FallbackArt product={product} small={small} />;
  return (
    <div className={small ? `remote-art ${product.slug}-art small-art` : `remote-art ${product.slug}-art`} aria-hidden="true">
      <img
        src={coverUrl(product.slug)}
        width={720}
        height={560}
        alt=""
        decoding="async"
        onError={() => {
          failedCovers.add(product.slug);
          setMissing(true);
        }}
      />
    </div>
  );
}

export function FallbackArt({ product, small = false }: { product: ArtDescriptor; small?: boolean }) {
  if (product.slug === "velmora") return <VelmoraArt small={small} />;
  if (product.slug === "tamsel") {
    return (
      <div className={small ? "tamsel-art small-art" : "tamsel-art"} aria-hidden="true">
        <img src={TAMSEL_SCREENSHOT} width={720} height={560} alt="" decoding="async" />
      </div>
    );
  }
  return (
    <div className={small ? "product-placeholder small-art" : "product-placeholder"} aria-hidden="true">
      {Array.from(product.name)[0] ?? ""}
    </div>
  );
}

function TamselGallery() {
  const [failed, setFailed] = useState(() => failedCovers.has("tamsel"));
  const useScreenshot = failed || failedCovers.has("tamsel");
  return (
    <section className="product-gallery tamsel-gallery" aria-label="Tamsel plugin interface">
      <figure>
        <img
          className="gallery-stage"
          src={useScreenshot ? TAMSEL_SCREENSHOT : coverUrl("tamsel")}
          width={720}
          height={560}
          alt="Tamsel — plugin interface"
          decoding="async"
          onError={
            useScreenshot
              ? undefined
              : () => {
                  failedCovers.add("tamsel");
                  setFailed(true);
                }
          }
        />
        <figcaption>Tamsel plugin UI</figcaption>
      </figure>
    </section>
  );
}

// The built-in renders; the selection starts at the first each time the dialog opens, because the
// gallery lives exactly as long as the dialog.
function VelmoraGallery() {
  const [selected, setSelected] = useState(0);
  const entry = VELMORA_GALLERY[selected];
  return (
    <section className="product-gallery" aria-label="VELMORA product renders">
      <figure>
        <img
          className="gallery-stage"
          src={velmoraPicture(entry.file, 640)}
          srcSet={velmoraSources(entry.file)}
          sizes="(max-width:760px) calc(100vw - 90px), 440px"
          width={1600}
          height={1125}
          alt={`VELMORA — ${entry.label}`}
          decoding="async"
        />
        <figcaption aria-live="polite">
          <span>{entry.label}</span>{" "}
          <span className="gallery-position">
            {selected + 1} / {VELMORA_GALLERY.length}
          </span>
        </figcaption>
      </figure>
      <div className="gallery-thumbnails" role="group" aria-label="VELMORA images">
        {VELMORA_GALLERY.map((item, index) => (
          <button
            key={item.file}
            type="button"
            aria-label={`Show ${item.label}`}
            aria-pressed={index === selected}
            onClick={() => setSelected(index)}
          >
            <img src={velmoraPicture(item.file, 320)} width={320} height={225} alt="" decoding="async" />
          </button>
        ))}
      </div>
    </section>
  );
}

export function ProductGallery({ product }: { product: ArtDescriptor }) {
  if (product.slug === "tamsel") return <TamselGallery />;
  if (product.slug === "velmora") return <VelmoraGallery />;
  return <CoverArt product={product} />;
}
