/**
 * The math block's view: the typeset formula; while the block is selected, a frame with the
 * typesetter's name, a delete button, the TeX source editor and the live preview side by side.
 */
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection, TextSelection } from "@tiptap/pm/state";
import type { NodeView } from "@tiptap/pm/view";
import type { EditorView as CodeView } from "@codemirror/view";
import { typeset } from "./typeset";
import { texEditor } from "./texEditor";

export class MathBlockView implements NodeView {
  dom: HTMLElement;
  private frame: HTMLElement;
  private sourceHost: HTMLElement;
  private preview: HTMLElement;
  private source: CodeView | null = null;

  constructor(
    private node: PMNode,
    private editor: Editor,
    private getPos: () => number | undefined,
    private onEscape: () => void,
  ) {
    this.dom = document.createElement("div");
    this.dom.className = "math-block-view";
    this.frame = document.createElement("div");
    this.frame.className = "math-frame";
    const header = document.createElement("div");
    header.className = "math-frame-header";
    const label = document.createElement("span");
    label.textContent = "KaTeX";
    const remove = document.createElement("button");
    remove.type = "button";
    remove.title = "Delete math block";
    remove.setAttribute("aria-label", "Delete math block");
    remove.textContent = "×";
    remove.addEventListener("click", () => this.delete());
    header.append(label, remove);
    const body = document.createElement("div");
    body.className = "math-frame-body";
    this.sourceHost = document.createElement("div");
    this.sourceHost.className = "math-source";
    this.preview = document.createElement("div");
    this.preview.className = "math-block";
    this.preview.addEventListener("mousedown", (e) => {
      e.preventDefault();
      this.select();
    });
    body.append(this.sourceHost);
    this.frame.append(header, body);
    this.dom.append(this.preview);
    this.draw();
  }

  private draw(): void {
    const src = String(this.node.attrs.src ?? "");
    if (src.trim()) typeset(this.preview, src, this.node.attrs.displayMode !== false);
    else {
      this.preview.textContent = "$$ $$";
      this.preview.classList.remove("math-error");
    }
  }

  private select(): void {
    const pos = this.getPos();
    if (pos === undefined || !this.editor.isEditable) return;
    this.editor.view.dispatch(this.editor.state.tr.setSelection(NodeSelection.create(this.editor.state.doc, pos)));
  }

  private delete(): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    this.editor.view.dispatch(this.editor.state.tr.delete(pos, pos + this.node.nodeSize));
    this.editor.view.focus();
  }

  private leave(side: "before" | "after"): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    const at = side === "before" ? pos : pos + this.node.nodeSize;
    const $at = this.editor.state.doc.resolve(at);
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.near($at, side === "before" ? -1 : 1)));
    this.editor.view.focus();
  }

  selectNode(): void {
    if (!this.editor.isEditable) return;
    this.dom.classList.add("selected");
    // The frame holds the preview beside the source while selected.
    this.frame.querySelector(".math-frame-body")!.append(this.preview);
    this.dom.replaceChildren(this.frame);
    this.source ??= texEditor({
      parent: this.sourceHost,
      source: String(this.node.attrs.src ?? ""),
      onChange: (src) => {
        const pos = this.getPos();
        if (pos !== undefined) this.editor.view.dispatch(this.editor.state.tr.setNodeAttribute(pos, "src", src));
      },
      onLeave: (side) => this.leave(side),
      onEscape: () => {
        this.editor.view.focus();
        this.onEscape();
      },
    });
    this.source.focus();
  }

  deselectNode(): void {
    this.dom.classList.remove("selected");
    this.dom.replaceChildren(this.preview);
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    const src = String(node.attrs.src ?? "");
    if (this.source && this.source.state.doc.toString() !== src) {
      this.source.dispatch({ changes: { from: 0, to: this.source.state.doc.length, insert: src } });
    }
    this.draw();
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.frame.contains(event.target as Node) && !this.preview.contains(event.target as Node);
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.source?.destroy();
  }
}
