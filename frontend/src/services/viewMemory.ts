/**
 * What a document's view leaves behind when it stops being drawn (the editor area draws only the
 * most recently active documents): its scroll and its cursor, by path, for the run. Drawn again,
 * the view starts from them instead of from the top.
 */
import { useLayoutEffect, useState, type RefObject } from "react";

const memory = new Map<string, Record<string, unknown>>();

/** The value a view of `kind` left for `path`, if any. */
export function recalledView<T>(kind: string, path: string): T | undefined {
  return memory.get(path)?.[kind] as T | undefined;
}

/** Keeps (or, with undefined, forgets) what the view of `kind` for `path` shows now. */
export function keepView<T>(kind: string, path: string, value: T | undefined): void {
  memory.set(path, { ...memory.get(path), [kind]: value });
}

/**
 * Where a scrolled element stood: its offsets, and for content of many parts (a notebook's cells)
 * which part was the first in view and how far below the view's top edge it began.
 */
export type ScrollPlace = { top: number; left: number; anchor: { index: number; offset: number } | null };

/** Frames the content's height must hold still before a recalled scroll is taken as reached. */
const SETTLED_FRAMES = 10;
/** What the user does to scroll or move: from then on the scroll is theirs. */
const USER_INPUTS = ["wheel", "pointerdown", "keydown", "touchstart"] as const;

function anchorOf(el: HTMLElement, parts: string | undefined): ScrollPlace["anchor"] {
  if (!parts) return null;
  const view = el.getBoundingClientRect();
  const items = el.querySelectorAll(parts);
  for (let i = 0; i < items.length; i++) {
    const box = items[i].getBoundingClientRect();
    if (box.bottom > view.top) return { index: i, offset: box.top - view.top };
  }
  return null;
}

/** The scroll offset that puts the place's part where it was, or its offset when there is no such part. */
function topOf(el: HTMLElement, place: ScrollPlace, parts: string | undefined): number {
  const item = place.anchor && parts ? el.querySelectorAll(parts)[place.anchor.index] : undefined;
  if (!item || !place.anchor) return place.top;
  return el.scrollTop + item.getBoundingClientRect().top - el.getBoundingClientRect().top - place.anchor.offset;
}

/**
 * Puts `element` back at the scroll its view of `kind` left for `path`, and keeps its scroll when
 * the view is taken out of the page. Returns the scroll it came back to, if any. With `parts` (a
 * selector of the content's parts), the part first in view comes back to its place even when the
 * parts above it are drawn at other heights. Content drawn after the first frame (cells, editors,
 * outputs) moves things: the scroll is put back on each frame until the content's height holds
 * still, or until the user scrolls or acts first.
 */
export function useKeptScroll(
  kind: string,
  path: string,
  element: RefObject<HTMLElement | null>,
  parts?: string,
): ScrollPlace | undefined {
  const [recalled] = useState(() => recalledView<ScrollPlace>(kind, path));
  useLayoutEffect(() => {
    const el = element.current;
    if (!el) return;
    let frame = 0;
    const stop = () => {
      cancelAnimationFrame(frame);
      for (const input of USER_INPUTS) el.removeEventListener(input, stop);
    };
    if (recalled) {
      let height = -1;
      let still = 0;
      const place = () => {
        el.scrollTo({ top: topOf(el, recalled, parts), left: recalled.left });
        still = el.scrollHeight === height ? still + 1 : 0;
        height = el.scrollHeight;
        if (still < SETTLED_FRAMES) frame = requestAnimationFrame(place);
        else stop();
      };
      for (const input of USER_INPUTS) el.addEventListener(input, stop, { passive: true });
      place();
    }
    // Kept while the element is still in the page: once taken out, it has no scroll left to read.
    return () => {
      stop();
      keepView<ScrollPlace>(kind, path, { top: el.scrollTop, left: el.scrollLeft, anchor: anchorOf(el, parts) });
    };
  }, [kind, path, element, recalled, parts]);
  return recalled;
}
