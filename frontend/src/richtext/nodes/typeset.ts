/** Typesetting TeX with KaTeX. */
import katex from "katex";
import "katex/dist/katex.min.css";

/** Typesets TeX into `element`; a source that cannot be typeset is shown as text with an error style. */
export function typeset(element: HTMLElement, source: string, displayMode: boolean): void {
  try {
    katex.render(source, element, { displayMode, throwOnError: false, strict: "warn", trust: false, output: "html" });
    element.classList.remove("math-error");
  } catch {
    element.textContent = source;
    element.classList.add("math-error");
  }
}
