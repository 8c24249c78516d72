// Tells the stylesheet whether the user works with the keyboard or a pointer, so that focus
// outlines show for keyboard use only, also on elements that scripts focus.

const ATTRIBUTE = "data-navigation-input";
const NAVIGATION_KEYS = new Set(["Tab", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End"]);

export type NavigationInput = "pointer" | "keyboard";

// Starts watching the document; the answer undoes it and restores the earlier value.
export function navigationInputMode(doc: Document = document): () => void {
  const root = doc.documentElement;
  const earlier = root.getAttribute(ATTRIBUTE);
  root.setAttribute(ATTRIBUTE, "pointer");

  const onPointer = () => {
    if (root.getAttribute(ATTRIBUTE) !== "pointer") root.setAttribute(ATTRIBUTE, "pointer");
  };
  const onKey = (event: KeyboardEvent) => {
    if (NAVIGATION_KEYS.has(event.key)) root.setAttribute(ATTRIBUTE, "keyboard");
  };
  const pointerOptions: AddEventListenerOptions = { capture: true, passive: true };
  doc.addEventListener("pointerdown", onPointer, pointerOptions);
  doc.addEventListener("pointermove", onPointer, pointerOptions);
  doc.addEventListener("keydown", onKey, true);

  return () => {
    doc.removeEventListener("pointerdown", onPointer, pointerOptions);
    doc.removeEventListener("pointermove", onPointer, pointerOptions);
    doc.removeEventListener("keydown", onKey, true);
    if (earlier === null) root.removeAttribute(ATTRIBUTE);
    else root.setAttribute(ATTRIBUTE, earlier);
  };
}
