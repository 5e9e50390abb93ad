/**
 * Keys of the window's global table that an editor's own key set binds as well. The window's
 * command answers them wherever the focus is, so the editor gives them up: otherwise one press would
 * also change the text (Mod-Shift-l toggling the theme would also select every match of the
 * selection in a code editor, so that the next key typed replaces them all).
 */
import type { KeyBinding } from "@codemirror/view";

/** For code editors (code tabs and code cells), ahead of the editor's default keys. */
export const codeWindowKeys: readonly KeyBinding[] = [{ key: "Mod-Shift-l", run: () => true }];

/**
 * For rich-text editors (Markdown files and notebook cells): Mod-Shift-b would also turn the block
 * into a quote, and Mod-. (interrupting the kernel) would also toggle superscript on the selection.
 */
export const richTextWindowKeys: Record<string, () => boolean> = {
  "Mod-Shift-b": () => true,
  "Mod-.": () => true,
};
