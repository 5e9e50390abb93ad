/** The side bar's Compute pane: the view's sections, the current one marked. */
import { Boxes, Cpu, Languages } from "lucide-react";
import { computeSectionStore, useComputeSection } from "./sectionStore";
import { COMPUTE_SECTIONS, computeSection } from "./tables";

const ICONS = { environments: Boxes, kernels: Cpu, languages: Languages } as const;

export function ComputePane({ onSelect }: { onSelect?: () => void }) {
  const current = computeSection(useComputeSection()).id;
  return (
    <nav aria-label="Compute">
      <h2 className="p-2 font-semibold">Compute</h2>
      {COMPUTE_SECTIONS.map((s) => {
        const Icon = ICONS[s.id];
        return (
          <button
            key={s.id}
            aria-current={s.id === current ? "page" : undefined}
            className={`flex w-full items-center gap-2 rounded px-2 py-1 text-sm ${s.id === current ? "bg-black/10 dark:bg-white/10" : ""}`}
            onClick={() => {
              computeSectionStore.trigger.sectionSelected({ section: s.id });
              onSelect?.();
            }}
          >
            <Icon className="size-4" />
            {s.label}
          </button>
        );
      })}
    </nav>
  );
}
