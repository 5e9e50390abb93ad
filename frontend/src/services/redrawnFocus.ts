/**
 * Keeps the keys with a document's view when it is drawn anew (its file read again after another
 * program changed it). The old view leaves the page with the focus in it, which would drop the
 * focus on the page's body, so that the keys typed next go nowhere; the new one takes it instead,
 * at the place the old one had it (a notebook's cell and whether it was being edited, the caret), or
 * in the same part of the view when that part held them (its find bar). A view drawn anew while the
 * keys are elsewhere (the tab strip, the files tree) leaves them there.
 */

/** What a view drawn for a path does to take the keys at `place`, as its predecessor left them. */
type Take<P> = (place: P) => void;

/**
 * The attribute that names a part of a view which keeps the keys when the view is drawn anew (the
 * find bar's fields): the new view's part of the same name takes them, not the document.
 */
export const KEYS_PART = "data-keys-part";

/** What a view drawn anew is handed by the one before: whether it held the keys, where, and in which part. */
type Handed = { held: boolean; place: unknown; part: string | null };

/** The views in the page now, by path. */
const drawn = new Map<string, { take: Take<unknown>; holder: Element }>();
/** The path each view's element was drawn for, found again once it has left the page. */
const pathOf = new WeakMap<Element, string>();
/** Views leaving to be drawn anew, by path. */
const leaving = new Map<string, Handed>();
/**
 * What each view drawn anew was handed, by its element: a view may note its editor more than once
 * (a rich-text editor made anew just after its first draw takes the focus with the first one out of
 * the page), and the later one takes the keys as the first did.
 */
const handed = new WeakMap<Element, Handed>();

/**
 * Notes the view of `path`, whose element `holder` holds the focus while the view has it. Drawn in
 * place of one that held the focus, it takes it at that place unless something else took it meanwhile.
 * Returns what to call as the view goes.
 */
export function drawnView<P>(path: string, holder: Element, take: Take<P>): () => void {
  const before = leaving.get(path) ?? handed.get(holder);
  leaving.delete(path);
  if (before) handed.set(holder, before);
  const record = { take: take as Take<unknown>, holder };
  drawn.set(path, record);
  pathOf.set(holder, path);
  if (before?.held) giveKeys(record, before.place, before.part);
  return () => void (drawn.get(path) === record && drawn.delete(path));
}

/**
 * For a view's going, while it is still in the page. Only a view drawn anew (`anew`) hands on the
 * keys: a closed document's next opening is a tab coming, not a redraw.
 */
export function leavingView<P>(path: string, holder: Element, place: P, anew: boolean): void {
  const focused = document.activeElement;
  const held = focused !== null && holder.contains(focused);
  if (anew) leaving.set(path, { held, place, part: held ? partOf(focused) : null });
  else leaving.delete(path);
}

/**
 * Whether a view of `path` now coming into the page replaces one that just left it: its first
 * drawing is no tab's coming, and takes the keys only as above. Read before `drawnView`.
 */
export function drawingAnew(path: string): boolean {
  return leaving.has(path);
}

/**
 * The place a view drawn anew was handed by the one before (where its keys were then), for a part
 * of it that gives the keys back to the document after the element that had them has gone.
 */
export function handedPlace<P>(holder: Element): P | undefined {
  return handed.get(holder)?.place as P | undefined;
}

/**
 * For a dialog whose opener was taken out of the page while it was open: when that was a view
 * drawn anew, the view now drawn for its file takes the focus where the old one had it, in the part
 * of it that the opener was in.
 */
export function focusRedrawnView(gone: HTMLElement): void {
  let path: string | undefined;
  for (let at: Element | null = gone; at && path === undefined; at = at.parentElement) path = pathOf.get(at);
  const view = path === undefined ? undefined : drawn.get(path);
  if (view) giveKeys(view, handed.get(view.holder)?.place, partOf(gone));
}

function giveKeys(view: { take: Take<unknown>; holder: Element }, place: unknown, part: string | null): void {
  if (!nothingFocused()) return;
  const same = part === null ? null : view.holder.querySelector(`[${KEYS_PART}="${CSS.escape(part)}"]`);
  if (same instanceof HTMLElement) same.focus({ preventScroll: true });
  else view.take(place);
}

function partOf(element: Element): string | null {
  return element.closest(`[${KEYS_PART}]`)?.getAttribute(KEYS_PART) ?? null;
}

function nothingFocused(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}
