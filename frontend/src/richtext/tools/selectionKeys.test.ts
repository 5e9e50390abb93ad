import { describe, expect, test } from "vitest";
import { extension } from "./selectionKeys";

const key = (k: string, mods: Partial<Record<"shiftKey" | "ctrlKey" | "altKey" | "metaKey", boolean>> = {}) => ({
  key: k,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("the selection a key extends", () => {
  test.each([
    [
      "Shift+ArrowRight",
      key("ArrowRight", { shiftKey: true }),
      false,
      { direction: "right", granularity: "character" },
    ],
    ["Shift+ArrowLeft", key("ArrowLeft", { shiftKey: true }), false, { direction: "left", granularity: "character" }],
    [
      "Shift+Ctrl+ArrowRight",
      key("ArrowRight", { shiftKey: true, ctrlKey: true }),
      false,
      { direction: "right", granularity: "word" },
    ],
    [
      "Shift+Alt+ArrowLeft on a Mac",
      key("ArrowLeft", { shiftKey: true, altKey: true }),
      true,
      { direction: "left", granularity: "word" },
    ],
    ["Shift+Home", key("Home", { shiftKey: true }), false, { direction: "backward", granularity: "lineboundary" }],
    ["Shift+End", key("End", { shiftKey: true }), false, { direction: "forward", granularity: "lineboundary" }],
    // Left to the browser and the editor: no Shift, other modifiers, the platform's other word key, other keys.
    ["ArrowRight", key("ArrowRight"), false, null],
    ["Shift+Ctrl+End", key("End", { shiftKey: true, ctrlKey: true }), false, null],
    ["Shift+Alt+ArrowRight off a Mac", key("ArrowRight", { shiftKey: true, altKey: true }), false, null],
    ["Shift+Ctrl+ArrowRight on a Mac", key("ArrowRight", { shiftKey: true, ctrlKey: true }), true, null],
    ["Shift+ArrowDown", key("ArrowDown", { shiftKey: true }), false, null],
    ["Shift+A", key("A", { shiftKey: true }), false, null],
  ])("%s", (_name, event, mac, expected) => {
    expect(extension(event, mac)).toEqual(expected);
  });
});
