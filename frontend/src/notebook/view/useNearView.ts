/**
 * True once an element has come within `margin` px (above or below) of the visible part of its
 * notebook's scroll area, or once `force` was true; it then stays true. Notebook cells build their
 * costly parts (editors, rendered outputs) only then, so opening a long notebook builds what is seen.
 */
import { useEffect, useRef, useState } from "react";

export function useNearView<T extends HTMLElement = HTMLDivElement>(margin = 400, force = false) {
  const ref = useRef<T>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");
  // Forced once, near for good: noted while drawing, so the view needs no second pass.
  if (force && !near) setNear(true);
  useEffect(() => {
    if (near || force || !ref.current) return;
    const root = ref.current.closest("[data-notebook-scroll]");
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      root,
      rootMargin: `${margin}px 0px`,
    });
    io.observe(ref.current);
    return () => io.disconnect();
  }, [near, force, margin]);
  return { ref, near: near || force };
}
