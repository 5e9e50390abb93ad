/**
 * Where the keys go as the find bar closes. The bar leaves the page with the focus in it, which
 * would drop the focus on the page's body, so that the key typed next goes nowhere; instead it goes
 * back to where it was before the bar took it: the editor, cell or field of the document that was
 * being typed in, with the caret and selection it has. When that place has gone (the document drawn
 * anew meanwhile, a cell deleted), the document's editor takes the keys.
 */
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { useLatest } from "../../services/useLatest";

/** The document a bar belongs to, as far as the keys go. */
export interface KeysOwner {
  /** The part of the page where the document is typed in (its editor, or a notebook's cells). */
  area: () => Element | null;
  /**
   * Gives the keys to the document's editor. `anew`: the bar was drawn anew with the document while
   * it had the keys, and has had them since; the document takes them where its predecessor had them.
   */
  giveKeys: (anew: boolean) => void;
}

/** What a bar does with the keys as it opens, is drawn anew and closes. */
export interface KeysReturn {
  /** For each request to open: notes the element that has the keys, unless it is the bar's own. */
  remember: () => void;
  /** For a bar drawn anew with its document, the keys in it: no element of the document is noted. */
  drawnAnew: () => void;
  /** For closing: gives the keys back, when the bar has them (or nothing has). */
  giveBack: () => void;
}

/**
 * One remembered place per drawn bar. While the bar is shown, the keys moving into its document
 * (a click into another cell) move the place with them: the keys go back to where the user was last
 * typing, not to where the bar was first opened from.
 */
export function useKeysReturn(bar: RefObject<HTMLElement | null>, shown: boolean, owner: KeysOwner): KeysReturn {
  const place = useRef<HTMLElement | null>(null);
  const anew = useRef(false);
  const ownerRef = useLatest(owner);

  useEffect(() => {
    if (!shown) return;
    const moved = (event: FocusEvent) => {
      const to = event.target;
      if (!(to instanceof HTMLElement) || bar.current?.contains(to)) return;
      if (!ownerRef.current.area()?.contains(to)) return;
      place.current = to;
      anew.current = false;
    };
    document.addEventListener("focusin", moved);
    return () => document.removeEventListener("focusin", moved);
  }, [shown, bar, ownerRef]);

  return useMemo(
    () => ({
      remember: () => {
        const focused = document.activeElement;
        if (bar.current?.contains(focused)) return;
        anew.current = false;
        place.current = focused instanceof HTMLElement && focused !== document.body ? focused : null;
      },
      drawnAnew: () => {
        place.current = null;
        anew.current = true;
      },
      giveBack: () => {
        const focused = document.activeElement;
        const barHasKeys = focused === null || focused === document.body || bar.current?.contains(focused);
        const [back, handed] = [place.current, anew.current];
        place.current = null;
        anew.current = false;
        if (!barHasKeys) return;
        if (back?.isConnected) back.focus({ preventScroll: true });
        else ownerRef.current.giveKeys(handed);
      },
    }),
    [bar, ownerRef],
  );
}
