import { useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode, type SyntheticEvent } from "react";

interface SurfaceDialogProps {
  labelledBy: string;
  className?: string;
  onClose: () => void;
  children: ReactNode;
}

// The modal surface both dialogs of the hub sit on: the native dialog element, so the page behind is
// inert and the browser keeps the focus inside. Closing is always the owner's decision (`onClose`);
// the dialog exists exactly as long as the owner renders it.
export function SurfaceDialog({ labelledBy, className, onClose, children }: SurfaceDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  // Read while rendering the first time, before any child can move the focus into the dialog.
  const [opener] = useState<Element | null>(() => document.activeElement);
  // The handler of the latest render is the one called, also from listeners set up earlier.
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useLayoutEffect(() => {
    const dialog = dialogRef.current!;
    if (!dialog.open) dialog.showModal();
    return () => {
      if (dialog.open) dialog.close();
      // The opener may have left the page meanwhile (its card vanished after a refresh), or may no
      // longer take the focus (the settings button is disabled once signing out starts): then the
      // main region takes it, so that it is never lost.
      if (opener instanceof HTMLElement && opener.isConnected && opener !== document.body) {
        opener.focus({ preventScroll: true });
        if (document.activeElement === opener) return;
      }
      document.getElementById("main")?.focus({ preventScroll: true });
    };
  }, [opener]);

  const onCancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    onCloseRef.current();
  };

  // A click on the backdrop reaches the dialog element itself; so does a click on its own padding,
  // which is why the pointer position decides.
  const onClick = (event: MouseEvent<HTMLDialogElement>) => {
    const dialog = dialogRef.current;
    if (!dialog || event.target !== dialog) return;
    const box = dialog.getBoundingClientRect();
    const inside =
      event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) onCloseRef.current();
  };

  return (
    // The role is the element's own; written out so that tools that look for it by attribute
    // (the demo walk-through) find the dialog too.
    <dialog
      ref={dialogRef}
      role="dialog"
      className={className ? `surface-dialog ${className}` : "surface-dialog"}
      aria-labelledby={labelledBy}
      onCancel={onCancel}
      onClick={onClick}
    >
      {children}
    </dialog>
  );
}
