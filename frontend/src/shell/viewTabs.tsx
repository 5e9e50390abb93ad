/** What a view tab draws, by its view path; an unknown view path says so instead of showing nothing. */
import { lazy, type ComponentType } from "react";
import { SearchPanel } from "../search/SearchPanel";

function Unavailable({ title }: { title: string }) {
  return (
    <div className="m-8 text-sm">
      <div className="font-medium">{title}</div>
      <div className="mt-1 opacity-60">This view is not available yet.</div>
    </div>
  );
}

export const VIEW_TABS: Record<string, ComponentType> = {
  "view://search": SearchPanel,
  // The compute and settings views load with their first tab.
  "view://kernels": lazy(() => import("../compute/ComputeView").then((m) => ({ default: m.ComputeView }))),
  "view://settings": lazy(() => import("../settings/SettingsView").then((m) => ({ default: m.SettingsView }))),
};

/** The view of a view tab. */
export function ViewTab({ path }: { path: string }) {
  const View = VIEW_TABS[path];
  return View ? <View /> : <Unavailable title={path} />;
}
