/** The question asked before unsaved work is thrown away: which one is pending, and its texts. */
import { createStore } from "@xstate/store";

/** A tab's close button or "Close File", "Close All Files", or the window's close button. */
export type DiscardQuestion =
  { kind: "file"; path: string; name: string } | { kind: "all"; count: number } | { kind: "window"; count: number };

/** The pending discard question; at most one at a time, so asking again replaces it. */
export const discardStore = createStore({
  context: { question: null as DiscardQuestion | null },
  on: {
    asked: (_c, e: { question: DiscardQuestion }) => ({ question: e.question }),
    dropped: () => ({ question: null }),
  },
});

/** The body and the destructive button's label. Closing the window throws away every unsaved file,
 * so it reads as closing them all. */
export function discardTexts(question: DiscardQuestion): { body: string; action: string } {
  if (question.kind === "file") {
    return {
      body: `${question.name} has unsaved changes. If you close it now, those changes will be lost.`,
      action: "Discard changes",
    };
  }
  const body =
    question.count === 1
      ? "1 file has unsaved changes. Closing it now will discard those changes."
      : `${question.count} files have unsaved changes. Closing them now will discard those changes.`;
  return { body, action: "Discard all" };
}
