/** Whether the find bar is open, in which mode, and a counter that grows with each request to open it; one for the window. */
import { createStore } from "@xstate/store";
import { drawNow } from "../../services/drawNow";

export type FindMode = "find" | "replace";

export const findStore = createStore({
  context: { open: false, mode: "find" as FindMode, opened: 0 },
  on: {
    opened: (c, e: { mode: FindMode }) => ({ open: true, mode: e.mode, opened: c.opened + 1 }),
    closed: (c) => ({ ...c, open: false }),
  },
});

/** Opens the bar (or focuses it again) before returning, with the query focused rather than the document. */
export function openFindBar(mode: FindMode): void {
  drawNow(() => findStore.trigger.opened({ mode }));
}
