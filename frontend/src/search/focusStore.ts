/** Asks the search panels to focus their input: each drawn panel does so whenever the counter grows. */
import { createStore } from "@xstate/store";

export const searchFocusStore = createStore({
  context: { searchFocusNonce: 0 },
  on: { focused: (c) => ({ searchFocusNonce: c.searchFocusNonce + 1 }) },
});

export function focusSearch(): void {
  searchFocusStore.trigger.focused();
}
