/**
 * Marks the top-level blocks of a long document that are drawn: those within a screen or so of the
 * view and those holding the selection's ends. Every other block is left undrawn with
 * `content-visibility: hidden` (richtext.css). The engine's own `content-visibility: auto` checks
 * every block against the view in every frame that paints anything: in a 1 MB document (~17,600
 * blocks) that check alone was 45-75 ms a frame. Here the blocks near the view are found from the
 * scroll position by a binary search over their offsets, at most once a frame, and only the blocks
 * that enter or leave the window change.
 *
 * A block holding an end of the selection is drawn wherever it is: the engine places no caret and
 * measures nothing in an undrawn block, so a selection made from the keyboard (Ctrl+End) or by the
 * find bar would land where no caret can be drawn and scroll nowhere. Ctrl+Home and Ctrl+End go by
 * the document, not the drawn blocks, for the same reason (selectionKeys.ts).
 */
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { DecorationSet, EditorView } from "@tiptap/pm/view";
import { blockDecorations, selectionBlocks } from "./caretBlocks";

export const NEAR_BLOCK_CLASS = "near-view";

/** How far past each edge of the view blocks are drawn, in view heights: scrolling by a page shows drawn blocks. */
const NEAR_MARGIN = 1.5;

/** Elements among the top-level blocks' that stand for no block. */
const WIDGET = ".ProseMirror-gapcursor, .ProseMirror-widget";

/** The drawn window (start positions of top-level blocks, ascending) and the decorations marking it. */
type NearState = { window: number[]; decorations: DecorationSet };

const nearBlocksKey = new PluginKey<NearState>("nearBlocks");

/** The blocks to draw: the window and the selection's ends, each once, in order. */
function drawnBlocks(state: EditorState, window: number[]): number[] {
  return [...new Set([...window, ...selectionBlocks(state)])].sort((a, b) => a - b);
}

const decorate = (state: EditorState, starts: number[]) => blockDecorations(state, starts, NEAR_BLOCK_CLASS);

/** Whether the decorations already mark exactly `starts`. */
function marks(decorations: DecorationSet, starts: number[]): boolean {
  const found = decorations.find();
  return found.length === starts.length && found.every((d, i) => d.from === starts[i]);
}

export const nearBlocksPlugin = new Plugin<NearState>({
  key: nearBlocksKey,
  state: {
    init: (_config, state) => ({ window: [], decorations: decorate(state, drawnBlocks(state, [])) }),
    apply: (tr: Transaction, previous, _old, state) => {
      const measured = tr.getMeta(nearBlocksKey) as number[] | undefined;
      let window = measured ?? previous.window;
      if (!measured && tr.docChanged)
        window = window
          .map((start) => tr.mapping.map(start, 1))
          .filter((start) => start < state.doc.content.size && state.doc.resolve(start).depth === 0);
      const starts = drawnBlocks(state, window);
      const decorations = tr.docChanged ? previous.decorations.map(tr.mapping, tr.doc) : previous.decorations;
      return { window, decorations: marks(decorations, starts) ? decorations : decorate(state, starts) };
    },
  },
  props: {
    decorations: (state) => nearBlocksKey.getState(state)?.decorations,
  },
  view: (view) => new NearBlocksView(view),
});

/** The scrolling element holding the editor, or null when the page itself scrolls. */
function scrollParent(element: Element): Element | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") return at;
  }
  return null;
}

/**
 * The first child of `element` reaching below `top` (the element itself when it has none), found by
 * a binary search over the children's boxes; null when none does.
 */
function firstBelow(element: Element, top: number): { element: Element; top: number } | null {
  const children = element.children;
  if (children.length === 0) {
    const box = element.getBoundingClientRect();
    return box.bottom > top ? { element, top: box.top } : null;
  }
  let low = 0;
  let high = children.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (children[mid].getBoundingClientRect().bottom <= top) low = mid + 1;
    else high = mid;
  }
  const child = children[low];
  return child ? { element: child, top: child.getBoundingClientRect().top } : null;
}

/** Measures the window after each scroll, resize or edit, once a frame. */
class NearBlocksView {
  private frame = 0;
  private starts: number[] | null = null;
  private readonly schedule = () => {
    if (!this.frame) this.frame = requestAnimationFrame(() => this.measure());
  };

  constructor(private readonly view: EditorView) {
    // Capturing on the document hears the scroll of whichever element holds the editor.
    document.addEventListener("scroll", this.schedule, { capture: true, passive: true });
    window.addEventListener("resize", this.schedule, { passive: true });
    this.schedule();
  }

  update(view: EditorView, previous: EditorState) {
    if (view.state.doc !== previous.doc) {
      this.starts = null;
      this.schedule();
    }
  }

  destroy() {
    document.removeEventListener("scroll", this.schedule, { capture: true });
    window.removeEventListener("resize", this.schedule);
    cancelAnimationFrame(this.frame);
  }

  /** Start positions of the top-level blocks, made again after an edit. */
  private blockStarts(): number[] {
    if (!this.starts) {
      const starts: number[] = [];
      this.view.state.doc.forEach((_node, offset) => starts.push(offset));
      this.starts = starts;
    }
    return this.starts;
  }

  private measure() {
    this.frame = 0;
    const view = this.view;
    if (view.isDestroyed || !view.dom.isConnected) return;
    const parent = scrollParent(view.dom);
    const bounds = parent ? parent.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const height = bounds.bottom - bounds.top;
    if (height <= 0) return;
    const top = bounds.top - NEAR_MARGIN * height;
    const bottom = bounds.bottom + NEAR_MARGIN * height;
    const starts = this.blockStarts();
    const rect = (i: number) => (view.nodeDOM(starts[i]) as Element | null)?.getBoundingClientRect() ?? null;
    // The first block whose bottom is below the window's top; blocks are laid out in document order.
    let low = 0;
    let high = starts.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      const box = rect(mid);
      if (box && box.bottom < top) low = mid + 1;
      else high = mid;
    }
    // From there the blocks' elements follow one another; a widget between them (the gap cursor) is no block.
    const near: number[] = [];
    const elements: Element[] = [];
    let element = low < starts.length ? (view.nodeDOM(starts[low]) as Element | null) : null;
    for (let i = low; i < starts.length && element; i++) {
      const box = element.getBoundingClientRect();
      if (box.top > bottom) break;
      if (box.bottom > bounds.top) elements.push(element);
      near.push(starts[i]);
      element = element.nextElementSibling;
      while (element?.matches(WIDGET)) element = element.nextElementSibling;
    }
    const current = nearBlocksKey.getState(view.state)?.window ?? [];
    if (current.length === near.length && current.every((start, i) => start === near[i])) return;
    // Blocks drawn or undrawn above the view change height: the block at its top is kept where it was.
    // A group of blocks (blockGroups.ts) changes height itself as it is drawn, and one not drawn has
    // no layout inside it: in a drawn group the block at the view's top is kept, else the first
    // element starting in the view, else the undrawn group reaching into it from above.
    const [first, second] = elements;
    const at = (element: Element) => ({ element, top: element.getBoundingClientRect().top });
    let anchor: { element: Element; top: number } | null = null;
    if (first && getComputedStyle(first).contentVisibility !== "hidden") anchor = firstBelow(first, bounds.top);
    else if (first) anchor = at(first).top >= bounds.top || !second ? at(first) : at(second);
    view.dispatch(view.state.tr.setMeta(nearBlocksKey, near).setMeta("addToHistory", false));
    if (anchor) {
      const moved = anchor.element.getBoundingClientRect().top - anchor.top;
      if (moved !== 0) (parent ?? document.scrollingElement)?.scrollBy(0, moved);
    }
    // Blocks drawn for the first time take their real heights, which moves the ones below.
    this.schedule();
  }
}

export const NearBlocks = Extension.create({
  name: "nearBlocks",
  addProseMirrorPlugins() {
    return [nearBlocksPlugin];
  },
});
