/**
 * Which components React drew again or anew, read from the page without touching the application:
 * the probe stands in for React's developer-tools hook, which React calls after every commit, and
 * records the first DOM element of each function component that did work in that commit. It also
 * notes every kernel status the page receives, as the page's socket delivers it.
 */
import { expect } from "vitest";
import type { Page } from "playwright-core";

/** One component drawn in a commit: anew (`mount`) or again; where its first element sits. */
export type Drawn = {
  mount: boolean;
  /** The `data-cell-id` of the cell around the element, or null outside cells. */
  cell: string | null;
  /** The element's `data-testid`, else its `data-widget`, else "widget-view" for a widget's frame, else its tag name. */
  element: string;
};

/** Installs the probe for the next page load (the caller reloads or navigates). */
export async function installRenderProbe(page: Page): Promise<void> {
  await page.addInitScript(() => {
    // Fiber tags of function components (plain, forwardRef, memo, simple memo) and of host elements.
    const COMPONENTS = new Set([0, 11, 14, 15]);
    const HOSTS = new Set([5, 26, 27]);
    const PERFORMED_WORK = 1;
    type Fiber = {
      tag: number;
      flags: number;
      alternate: Fiber | null;
      child: Fiber | null;
      sibling: Fiber | null;
      stateNode: unknown;
    };
    const drawn: unknown[] = [];
    // Per root: the fiber objects of its last committed tree.
    const previousOf = new WeakMap<object, WeakSet<Fiber>>();
    const firstElement = (fiber: Fiber): Element | null => {
      for (let f: Fiber | null = fiber; f; f = f.child) if (HOSTS.has(f.tag)) return f.stateNode as Element;
      return null;
    };
    (window as unknown as { __drawn: unknown[] }).__drawn = drawn;
    // The probe's listener is added first, so it sees each message before the application does.
    const statuses: string[] = [];
    (window as unknown as { __statuses: string[] }).__statuses = statuses;
    const NativeSocket = window.WebSocket;
    window.WebSocket = class extends NativeSocket {
      constructor(...args: ConstructorParameters<typeof WebSocket>) {
        super(...args);
        this.addEventListener("message", (e) => {
          for (const m of String(e.data).matchAll(
            /"type":"status_changed","session_id":"[^"]*","execution_state":"(\w+)"/g,
          ))
            statuses.push(m[1]);
        });
      }
    };
    (window as unknown as { __REACT_DEVTOOLS_GLOBAL_HOOK__: unknown }).__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      isDisabled: false,
      renderers: new Map(),
      inject: () => 1,
      checkDCE: () => {},
      onScheduleFiberRoot: () => {},
      onCommitFiberUnmount: () => {},
      onPostCommitFiberRoot: () => {},
      onCommitFiberRoot: (_renderer: number, root: { current: Fiber }) => {
        // A fiber object that was part of the root's last committed tree was not visited by this render.
        const previous = previousOf.get(root) ?? new WeakSet<Fiber>();
        const current = new WeakSet<Fiber>();
        const stack: Fiber[] = [root.current];
        while (stack.length) {
          const f = stack.pop()!;
          current.add(f);
          if (f.child) stack.push(f.child);
          if (f.sibling) stack.push(f.sibling);
          if (!COMPONENTS.has(f.tag) || previous.has(f)) continue;
          const mount = f.alternate === null;
          if (!mount && !(f.flags & PERFORMED_WORK)) continue;
          const el = firstElement(f);
          if (!el) continue;
          const h = el as HTMLElement;
          drawn.push({
            mount,
            cell: el.closest?.("[data-cell-id]")?.getAttribute("data-cell-id") ?? null,
            element:
              h.dataset?.testid ?? h.dataset?.widget ?? (h.dataset?.modelId ? "widget-view" : el.tagName.toLowerCase()),
          });
        }
        previousOf.set(root, current);
      },
    };
  });
}

/** The components drawn since the last call, and forgets them. */
export function takeDrawn(page: Page): Promise<Drawn[]> {
  return page.evaluate(() => (window as unknown as { __drawn: unknown[] }).__drawn.splice(0) as never);
}

/**
 * Waits until the page received a busy and then an idle kernel status since the last call, and
 * until the page has drawn what followed them.
 */
export async function busyThenIdle(page: Page): Promise<void> {
  const statuses = () => page.evaluate(() => (window as unknown as { __statuses: string[] }).__statuses.join(" "));
  await expect.poll(statuses, { timeout: 60_000 }).toMatch(/busy.* idle/);
  await page.evaluate(async () => {
    (window as unknown as { __statuses: string[] }).__statuses.splice(0);
    for (let i = 0; i < 2; i++) await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
  });
}
