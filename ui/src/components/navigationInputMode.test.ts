import { fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { navigationInputMode } from "./navigationInputMode";

const root = document.documentElement;
const mode = () => root.getAttribute("data-navigation-input");

afterEach(() => {
  root.removeAttribute("data-navigation-input");
});

describe("navigationInputMode", () => {
  it("follows the keyboard's navigation keys and the pointer", () => {
    const undo = navigationInputMode();
    expect(mode()).toBe("pointer");

    fireEvent.keyDown(document.body, { key: "Tab" });
    expect(mode()).toBe("keyboard");
    // Typing in a field after a Tab keeps the keyboard mode.
    fireEvent.keyDown(document.body, { key: "a" });
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(mode()).toBe("keyboard");

    fireEvent.pointerMove(document.body);
    expect(mode()).toBe("pointer");
    fireEvent.keyDown(document.body, { key: "a" });
    expect(mode()).toBe("pointer");

    for (const key of ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End"]) {
      fireEvent.pointerDown(document.body);
      fireEvent.keyDown(document.body, { key });
      expect(mode(), key).toBe("keyboard");
    }
    undo();
  });

  it("is seen before handlers that stop the event", () => {
    const undo = navigationInputMode();
    const field = document.createElement("input");
    document.body.append(field);
    field.addEventListener("keydown", (event) => event.stopPropagation());
    fireEvent.keyDown(field, { key: "Tab" });
    expect(mode()).toBe("keyboard");
    field.remove();
    undo();
  });

  it("restores the earlier value when undone, and stops listening", () => {
    root.setAttribute("data-navigation-input", "keyboard");
    const undo = navigationInputMode();
    expect(mode()).toBe("pointer");
    undo();
    expect(mode()).toBe("keyboard");

    root.setAttribute("data-navigation-input", "pointer");
    fireEvent.keyDown(document.body, { key: "Tab" });
    expect(mode()).toBe("pointer");
  });
});
