/**
 * Where the keys go when a dialog without a trigger of its own closes. Such a dialog would leave the
 * focus on the page's body, so that the keys typed next go nowhere; these give it back to the element
 * that held it when the dialog opened (the editor being typed in, the tab being closed).
 */
import { useMemo, useRef } from "react";

/** The remembered element and the two moments of a dialog that use it. */
export interface FocusReturn {
  /** Notes the element holding the focus now, unless one is noted already. */
  remember: () => void;
  /** Drops the noted element: what the dialog did takes the focus elsewhere. */
  forget: () => void;
  /** For the dialog's content: notes the element that had the focus before the dialog took it. */
  onOpenAutoFocus: () => void;
  /** For the dialog's content: gives the focus back, when that element is still in the page. */
  onCloseAutoFocus: (event: Event) => void;
}

/**
 * One remembered element per dialog, kept across the dialog's openings. `orElse` is told the element
 * when the dialog took it out of the page (the tab it closed), to put the focus somewhere near.
 */
export function useFocusReturn(orElse?: (gone: HTMLElement) => void): FocusReturn {
  const opener = useRef<HTMLElement | null>(null);
  return useMemo(() => {
    const remember = () => {
      if (opener.current !== null) return;
      const focused = document.activeElement;
      opener.current = focused instanceof HTMLElement && focused !== document.body ? focused : null;
    };
    return {
      remember,
      forget: () => void (opener.current = null),
      onOpenAutoFocus: remember,
      onCloseAutoFocus: (event) => {
        event.preventDefault();
        const back = opener.current;
        opener.current = null;
        if (back?.isConnected) back.focus({ preventScroll: true });
        else if (back) orElse?.(back);
      },
    };
  }, [orElse]);
}
