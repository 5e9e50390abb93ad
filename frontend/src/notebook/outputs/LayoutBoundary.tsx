/** A box whose content lays out without laying out the page around it. */
import { useLayoutEffect, useRef, type ReactNode } from "react";

/**
 * A widget changes its text many times a second while it is dragged or echoed, and each change
 * would otherwise lay out every box from the page's root down to it. Contained in size and layout,
 * the outer box is where the browser's layout of such a change starts and stops; it takes the
 * content's height whenever that changes, which the observer hears before the frame is painted.
 */
export function LayoutBoundary({ children }: { children: ReactNode }) {
  const outer = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const box = outer.current;
    const content = inner.current;
    if (!box || !content) return;
    const follow = (height: number) => {
      const next = `${height}px`;
      if (box.style.height !== next) box.style.height = next;
    };
    follow(content.getBoundingClientRect().height);
    const sizes = new ResizeObserver((entries) => {
      const size = entries[entries.length - 1].borderBoxSize?.[0];
      follow(size ? size.blockSize : content.getBoundingClientRect().height);
    });
    sizes.observe(content);
    return () => sizes.disconnect();
  }, []);
  return (
    <div ref={outer} data-layout-boundary style={{ contain: "size layout" }}>
      <div ref={inner} style={{ display: "flow-root" }}>
        {children}
      </div>
    </div>
  );
}
