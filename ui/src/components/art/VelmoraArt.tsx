import { VELMORA_GALLERY, velmoraPicture, velmoraSources } from "./velmora";

// The first velmora render, as a card picture (small) or as the welcome screen's feature.
export function VelmoraArt({ small = false }: { small?: boolean }) {
  const first = VELMORA_GALLERY[0].file;
  return (
    <div className={small ? "velmora-art small-art" : "velmora-art"} aria-hidden="true">
      <img
        src={velmoraPicture(first, 640)}
        srcSet={velmoraSources(first)}
        sizes={small ? "(max-width:760px) calc(100vw - 116px), 320px" : "(max-width:1050px) 340px, 480px"}
        width={1600}
        height={1125}
        alt=""
        decoding="async"
      />
    </div>
  );
}
