/** Whether the setup dialog is shown; dismissing it is remembered, so it does not come back by itself. */
import { createStore } from "@xstate/store";
import { readOnboardingDone, STORAGE_KEYS, writeKey } from "../services/storage";

export const onboardingStore = createStore({
  context: { visible: !readOnboardingDone() },
  on: {
    opened: () => ({ visible: true }),
    dismissed: () => {
      writeKey(STORAGE_KEYS.onboardingDone, "1");
      return { visible: false };
    },
  },
});
