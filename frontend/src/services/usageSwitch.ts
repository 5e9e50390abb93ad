/** The usage-reporting preference as a live value that the settings page and the setup dialog share. */
import { createStore } from "@xstate/store";
import { readKey, STORAGE_KEYS } from "./storage";
import { setOptedOut } from "./usage";
import { useStoreSelector } from "./useStoreSelector";

const optOutStore = createStore({
  context: { optedOut: readKey(STORAGE_KEYS.optOut) === "1" },
  on: {
    changed: (_c, e: { optedOut: boolean }) => {
      setOptedOut(e.optedOut);
      return { optedOut: e.optedOut };
    },
  },
});

/** Whether reporting is on (the user has not opted out), and its setter. */
export function useUsageReporting(): [boolean, (on: boolean) => void] {
  const optedOut = useStoreSelector(optOutStore, (s) => s.context.optedOut);
  return [!optedOut, (on) => optOutStore.trigger.changed({ optedOut: !on })];
}
