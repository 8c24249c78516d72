import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { SurfaceDialog } from "./SurfaceDialog";

// A page with an opener button, a main region and a dialog the test opens and closes.
function Page({ onClose, keepOpener = true }: { onClose: () => void; keepOpener?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      {keepOpener || !open ? (
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
      ) : null}
      <main id="main" tabIndex={-1} />
      {open ? (
        <SurfaceDialog labelledBy="dialog-title" className="settings-dialog" onClose={() => { onClose(); setOpen(false); }}>
          <h2 id="dialog-title">Settings</h2>
          <button type="button">Inside</button>
        </SurfaceDialog>
      ) : null}
    </>
  );
}

function openDialog(onClose = vi.fn(), keepOpener = true) {
  render(<Page onClose={onClose} keepOpener={keepOpener} />);
  const opener = screen.getByRole("button", { name: "Open" });
  opener.focus();
  fireEvent.click(opener);
  const dialog = document.querySelector("dialog")!;
  // jsdom lays nothing out; the dialog stands at 100..500 × 100..400.
  dialog.getBoundingClientRect = () => DOMRect.fromRect({ x: 100, y: 100, width: 400, height: 300 });
  return { dialog, opener, onClose };
}

describe("SurfaceDialog", () => {
  it("opens modally, labelled by its heading, and gives the focus back to its opener", () => {
    const { dialog, opener } = openDialog();
    expect(dialog).toHaveAttribute("open");
    expect(dialog).toHaveClass("surface-dialog", "settings-dialog");
    expect(screen.getByRole("dialog", { name: "Settings" })).toBe(dialog);

    screen.getByRole("button", { name: "Inside" }).focus();
    // What the browser sends for the Escape key.
    fireEvent(dialog, new Event("cancel", { cancelable: true }));
    expect(document.querySelector("dialog")).toBeNull();
    expect(opener).toHaveFocus();
  });

  it("turns the Escape request into onClose without closing itself", () => {
    // An owner that does not stop rendering the dialog keeps it open.
    const onClose = vi.fn();
    render(
      <SurfaceDialog labelledBy="x" onClose={onClose}>
        <p>stays</p>
      </SurfaceDialog>,
    );
    const dialog = document.querySelector("dialog")!;
    const cancel = new Event("cancel", { cancelable: true });
    fireEvent(dialog, cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(dialog).toHaveAttribute("open");
  });

  it.each([
    ["on the backdrop left of the dialog", { clientX: 50, clientY: 200 }, true],
    ["on the backdrop below the dialog", { clientX: 200, clientY: 450 }, true],
    ["on the dialog's own empty space", { clientX: 200, clientY: 200 }, false],
  ])("a click %s closes it: %s", (_where, position, closes) => {
    const { dialog, onClose } = openDialog();
    fireEvent.click(dialog, position);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it("is not closed by a click on its content", () => {
    const { onClose } = openDialog();
    fireEvent.click(screen.getByRole("heading", { name: "Settings" }), { clientX: 0, clientY: 0 });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("calls the onClose of its latest render", () => {
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender } = render(
      <SurfaceDialog labelledBy="x" onClose={first}>
        <p>content</p>
      </SurfaceDialog>,
    );
    rerender(
      <SurfaceDialog labelledBy="x" onClose={latest}>
        <p>content</p>
      </SurfaceDialog>,
    );
    fireEvent(document.querySelector("dialog")!, new Event("cancel", { cancelable: true }));
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it("gives the focus to the main region when its opener has left the page", () => {
    const { dialog } = openDialog(vi.fn(), false);
    expect(screen.queryByRole("button", { name: "Open" })).toBeNull();
    fireEvent(dialog, new Event("cancel", { cancelable: true }));
    expect(document.getElementById("main")).toHaveFocus();
  });
});
