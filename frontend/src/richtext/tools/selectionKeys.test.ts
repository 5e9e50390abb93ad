import { describe, expect, test } from "vitest";
import { movement } from "./selectionKeys";

const key = (k: string, mods: Partial<Record<"shiftKey" | "ctrlKey" | "altKey" | "metaKey", boolean>> = {}) => ({
  key: k,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

const extend = (direction: string, granularity: string) => ({ alter: "extend", direction, granularity });
const move = (direction: string, granularity: string) => ({ alter: "move", direction, granularity });

describe("the selection a key moves", () => {
  // [name, key, on a Mac, the selection holds text, expected]
  test.each([
    ["Shift+ArrowRight", key("ArrowRight", { shiftKey: true }), false, false, extend("right", "character")],
    ["Shift+ArrowLeft", key("ArrowLeft", { shiftKey: true }), false, true, extend("left", "character")],
    [
      "Shift+Ctrl+ArrowRight",
      key("ArrowRight", { shiftKey: true, ctrlKey: true }),
      false,
      false,
      extend("right", "word"),
    ],
    [
      "Shift+Alt+ArrowLeft on a Mac",
      key("ArrowLeft", { shiftKey: true, altKey: true }),
      true,
      false,
      extend("left", "word"),
    ],
    ["Shift+ArrowDown", key("ArrowDown", { shiftKey: true }), false, false, extend("forward", "line")],
    ["Shift+ArrowUp on a Mac", key("ArrowUp", { shiftKey: true }), true, true, extend("backward", "line")],
    ["Shift+Home", key("Home", { shiftKey: true }), false, false, extend("backward", "lineboundary")],
    ["Shift+End", key("End", { shiftKey: true }), false, true, extend("forward", "lineboundary")],
    // Without Shift, a selection of text is collapsed (and moved) the way the browser would.
    ["ArrowRight over selected text", key("ArrowRight"), false, true, move("right", "character")],
    ["ArrowLeft over selected text", key("ArrowLeft"), false, true, move("left", "character")],
    ["Ctrl+ArrowRight over selected text", key("ArrowRight", { ctrlKey: true }), false, true, move("right", "word")],
    ["Alt+ArrowLeft over selected text on a Mac", key("ArrowLeft", { altKey: true }), true, true, move("left", "word")],
    ["ArrowDown over selected text", key("ArrowDown"), false, true, move("forward", "line")],
    ["ArrowUp over selected text", key("ArrowUp"), false, true, move("backward", "line")],
    // Left to the browser and the editor: a caret moved without Shift, Home and End without Shift,
    // other modifiers, the platform's other word key, other keys.
    ["ArrowRight at a caret", key("ArrowRight"), false, false, null],
    ["End over selected text", key("End"), false, true, null],
    ["ArrowDown at a caret", key("ArrowDown"), false, false, null],
    [
      "Shift+Ctrl+ArrowDown (a notebook's cell move)",
      key("ArrowDown", { shiftKey: true, ctrlKey: true }),
      false,
      false,
      null,
    ],
    ["Shift+Ctrl+End", key("End", { shiftKey: true, ctrlKey: true }), false, false, null],
    ["Shift+Alt+ArrowRight off a Mac", key("ArrowRight", { shiftKey: true, altKey: true }), false, false, null],
    ["Shift+Ctrl+ArrowRight on a Mac", key("ArrowRight", { shiftKey: true, ctrlKey: true }), true, false, null],
    ["Shift+A", key("A", { shiftKey: true }), false, false, null],
  ])("%s", (_name, event, mac, collapses, expected) => {
    expect(movement(event, mac, collapses)).toEqual(expected);
  });
});
