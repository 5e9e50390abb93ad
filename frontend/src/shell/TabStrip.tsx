/**
 * The strip of document tabs above the editor area. For the keyboard it is one stop in the window's
 * Tab order, at the active tab: Left and Right (Home and End) move between the tabs, Enter and Space
 * activate the focused one, Delete closes it as its close button does. Keys with a modifier pass on to
 * the window's own shortcuts.
 */
import { useEffect, useLayoutEffect, useRef } from "react";
import { Search, Settings, Cpu, X } from "lucide-react";
import { FileIcon } from "../workspace/fileIcons";
import type { Entry } from "../workspace/types";

/** A view's own icon for a view path, else the file icon of the tree. */
function tabIcon(path: string, name: string) {
  if (path === "view://search") return <Search className="size-3.5" />;
  if (path === "view://kernels") return <Cpu className="size-3.5" />;
  if (path === "view://settings") return <Settings className="size-3.5" />;
  return <FileIcon name={name} className="size-3.5" />;
}

/** Focuses the strip's keyboard stop; false when no tab is open. */
export function focusTabStrip(): boolean {
  const tab = document.querySelector<HTMLElement>('[data-tab-strip] > [role="tab"][tabindex="0"]');
  tab?.focus({ preventScroll: true });
  return tab !== null;
}

/** Where a key sends the focus among `count` tabs from the one at `index`; null for other keys. */
function moveTo(key: string, index: number, count: number): number | null {
  if (key === "ArrowLeft") return (index - 1 + count) % count;
  if (key === "ArrowRight") return (index + 1) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

export function TabStrip(props: {
  order: string[];
  entries: Record<string, Entry | undefined>;
  active: string | null;
  onActivate: (path: string) => void;
  /** Closes the tab, asking first when it holds unsaved changes; true when it closed at once. */
  onClose: (path: string) => boolean;
}) {
  const { order, entries, active } = props;
  // With only view tabs and none active, the first tab is the stop, so the strip stays reachable.
  const stop = active !== null && order.includes(active) ? active : order[0];
  const strip = useRef<HTMLDivElement>(null);

  // The active tab is always in sight: one chosen from quick open, the tree or a search may lie past
  // either end of a strip that scrolls sideways.
  useLayoutEffect(() => {
    const tab = strip.current?.querySelector('[role="tab"][aria-selected="true"]');
    if (!strip.current || !tab) return;
    const bounds = strip.current.getBoundingClientRect();
    const at = tab.getBoundingClientRect();
    if (at.left < bounds.left) strip.current.scrollLeft -= bounds.left - at.left;
    else if (at.right > bounds.right) strip.current.scrollLeft += at.right - bounds.right;
  }, [active, order]);

  // A tab closed from the keyboard took the focus with it: it stays in the strip, at the tab that
  // came to the front, so that the keys go on closing or moving.
  const closedByKey = useRef(false);
  useEffect(() => {
    if (!closedByKey.current) return;
    closedByKey.current = false;
    if (document.activeElement === null || document.activeElement === document.body) focusTabStrip();
  }, [order]);

  const onKeyDown = (ev: React.KeyboardEvent, path: string) => {
    if (ev.ctrlKey || ev.metaKey || ev.altKey || ev.shiftKey || ev.target !== ev.currentTarget) return;
    const index = order.indexOf(path);
    const to = moveTo(ev.key, index, order.length);
    if (to !== null) strip.current?.querySelectorAll<HTMLElement>('[role="tab"]')[to]?.focus();
    else if (ev.key === "Enter" || ev.key === " ") props.onActivate(path);
    else if (ev.key === "Delete") closedByKey.current = props.onClose(path);
    else return;
    ev.preventDefault();
  };

  return (
    <div ref={strip} role="tablist" data-tab-strip className="flex shrink-0 overflow-x-auto border-b text-xs">
      {order.map((path) => {
        const e = entries[path];
        const isActive = path === active;
        return (
          <div
            key={path}
            role="tab"
            aria-selected={isActive}
            tabIndex={path === stop ? 0 : -1}
            className={`group flex cursor-default items-center gap-1.5 border-r px-3 py-1.5 outline-none focus-visible:ring-2 focus-visible:ring-blue-500 focus-visible:ring-inset ${isActive ? "bg-black/5 dark:bg-white/10" : ""}`}
            onClick={() => props.onActivate(path)}
            onKeyDown={(ev) => onKeyDown(ev, path)}
            // The middle button closes a tab as its close button does; pressed, it must not start
            // the browser's scrolling by dragging.
            onMouseDown={(ev) => ev.button === 1 && ev.preventDefault()}
            onAuxClick={(ev) => ev.button === 1 && props.onClose(path)}
          >
            {tabIcon(path, e?.name ?? "")}
            <span className="max-w-[140px] truncate">{e?.name}</span>
            {e?.dirty && <span aria-label="Unsaved changes" className="size-1.5 rounded-full bg-current" />}
            <button
              aria-label="Close tab"
              // Delete closes the focused tab, so the button is no stop of its own; pressed, it leaves
              // the focus where it was (the editor typed in), for the question it may ask to give back.
              tabIndex={-1}
              className={isActive ? "" : "invisible group-hover:visible"}
              onMouseDown={(ev) => ev.button === 0 && ev.preventDefault()}
              onClick={(ev) => {
                ev.stopPropagation();
                props.onClose(path);
              }}
            >
              <X className="size-3" />
            </button>
          </div>
        );
      })}
      <div className="flex-1" />
    </div>
  );
}
