import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

describe("errorText", () => {
  it.each([
    ["an Error's message", new Error("disk full"), "disk full"],
    ["a text as it is", "Command nope not found", "Command nope not found"],
    ["an empty text", "", ""],
    ["a command error record's details", { kind: "NotFound", details: "no such file: /a" }, "no such file: /a"],
    ["details before a message", { details: "d", message: "m" }, "d"],
    ["an error-like object's message", { message: "socket closed" }, "socket closed"],
    ["a record without a text as JSON", { kind: "Io" }, '{"kind":"Io"}'],
    ["a record whose details are not text as JSON", { details: 3 }, '{"details":3}'],
    ["a number", 42, "42"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
  ])("gives %s", (_what, error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it("gives the text form of a value JSON cannot write, never failing itself", () => {
    const looped: Record<string, unknown> = {};
    looped.self = looped;
    expect(errorText(looped)).toBe("[object Object]");
    expect(errorText(10n)).toBe("10");
  });
});
