/** Whether the window is narrower than 768 pixels, where the side bar becomes a sheet; followed live. */
import { useEffect, useState } from "react";

const NARROW = "(max-width: 767.98px)";

const matches = () => typeof matchMedia === "function" && matchMedia(NARROW).matches;

export function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const query = matchMedia(NARROW);
    const onChange = () => setNarrow(query.matches);
    query.addEventListener("change", onChange);
    onChange();
    return () => query.removeEventListener("change", onChange);
  }, []);
  return narrow;
}
