/**
 * The inline formula's view: the typeset formula; while selected, its TeX source in an inline
 * editor in its place, which replaces the formula's text as it changes.
 */
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { TextSelection } from "@tiptap/pm/state";
import type { NodeView } from "@tiptap/pm/view";
import { typeset } from "./typeset";

/** The side the cursor enters an inline formula from by arrow keys; a click opens the editor at its end. */
let entrySide: "start" | "end" = "end";
export function enteringFormulaFrom(side: "start" | "end"): void {
  entrySide = side;
}

export class MathInlineView implements NodeView {
  dom: HTMLElement;
  private input: HTMLInputElement | null = null;

  constructor(
    private node: PMNode,
    private editor: Editor,
    private getPos: () => number | undefined,
  ) {
    this.dom = document.createElement("span");
    this.dom.className = "math-inline";
    this.dom.setAttribute("data-math-inline", "");
    this.draw();
  }

  private draw(): void {
    typeset(this.dom, String(this.node.attrs.src ?? ""), false);
  }

  private leave(side: "before" | "after"): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    const at = side === "before" ? pos : pos + this.node.nodeSize;
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.create(this.editor.state.doc, at)));
    this.editor.view.focus();
  }

  selectNode(): void {
    if (!this.editor.isEditable) return;
    const input = document.createElement("input");
    input.className = "math-inline-source";
    input.setAttribute("aria-label", "TeX source");
    input.spellcheck = false;
    input.value = String(this.node.attrs.src ?? "");
    input.size = Math.max(2, input.value.length);
    input.addEventListener("input", () => {
      input.size = Math.max(2, input.value.length);
      const pos = this.getPos();
      if (pos !== undefined) this.editor.view.dispatch(this.editor.state.tr.setNodeAttribute(pos, "src", input.value));
    });
    input.addEventListener("keydown", (e) => {
      const atStart = input.selectionStart === 0 && input.selectionEnd === 0;
      const atEnd = input.selectionStart === input.value.length && input.selectionEnd === input.value.length;
      if ((e.key === "ArrowLeft" && atStart) || e.key === "Escape") {
        e.preventDefault();
        this.leave(e.key === "Escape" ? "after" : "before");
      } else if ((e.key === "ArrowRight" && atEnd) || e.key === "Enter") {
        e.preventDefault();
        this.leave("after");
      }
    });
    this.input = input;
    this.dom.classList.remove("math-error");
    this.dom.replaceChildren(input);
    const at = entrySide === "start" ? 0 : input.value.length;
    entrySide = "end";
    input.focus();
    input.setSelectionRange(at, at);
  }

  deselectNode(): void {
    this.input = null;
    this.draw();
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    if (!this.input) this.draw();
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.input !== null && event.target === this.input;
  }

  ignoreMutation(): boolean {
    return true;
  }
}
