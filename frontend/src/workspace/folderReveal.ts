/**
 * A folder to be shown in the files tree, opened and selected, as a link to it asks: the tree takes
 * the request when it is drawn, so one asked while the side bar showed another pane is not lost.
 */
import { createStore } from "@xstate/store";

export const folderRevealStore = createStore({
  context: { path: null as string | null },
  on: {
    asked: (_c, e: { path: string }) => ({ path: e.path }),
    taken: () => ({ path: null }),
  },
});
