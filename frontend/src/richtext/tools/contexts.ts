/** Where in a rich-text document the editing tools stay away. */
import { NodeSelection, type EditorState } from "@tiptap/pm/state";

const FORMULA_OR_IMAGE = new Set(["mathBlockView", "mathInline", "image", "imageInline"]);

/** Whether the cursor is in code (a code block or code mark's text) or on a formula or an image. */
export function insideFormulaOrCode(state: EditorState): boolean {
  const { selection } = state;
  if (selection instanceof NodeSelection && FORMULA_OR_IMAGE.has(selection.node.type.name)) return true;
  return selection.$from.parent.type.spec.code === true;
}
