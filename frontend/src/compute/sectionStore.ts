/** The compute view's chosen section, kept for the run. */
import { createStore } from "@xstate/store";
import { useStoreSelector } from "../services/useStoreSelector";
import type { ComputeSectionId } from "./tables";

export const computeSectionStore = createStore({
  context: { section: "environments" as ComputeSectionId },
  on: { sectionSelected: (_c, e: { section: ComputeSectionId }) => ({ section: e.section }) },
});

export function useComputeSection(): ComputeSectionId {
  return useStoreSelector(computeSectionStore, (s) => s.context.section);
}
