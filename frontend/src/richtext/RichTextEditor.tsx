/**
 * The rich-text editor for Markdown content, used by Markdown file tabs and notebook Markdown
 * cells: reads Markdown, edits it as formatted blocks, and hands Markdown back.
 */
import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef } from "react";
import { getSchema } from "@tiptap/core";
import { EditorContent, useEditor, type Editor } from "@tiptap/react";
import { TextSelection } from "@tiptap/pm/state";
import type { ReadMarkdown } from "../markdown/parse";
import type { DocNode } from "../markdown/nodes";
import { markdownExtensions } from "./extensions";
import { NearBlocks } from "./nearBlocks";
import { isEdit, loadMarkdown, writeMarkdown } from "./document";
import { FormatToolbar, formatToolbarHost } from "./tools/FormatToolbar";
import { TableTools } from "./table/TableTools";
import { proseSelection, type Caret } from "../services/caret";
import "./richtext.css";

export type RichTextEditorProps = {
  /** The Markdown shown first (or a document already read from it). Later changes of this prop are ignored. */
  initialMarkdown: string | ReadMarkdown;
  /** The file the content belongs to (Markdown file or notebook): relative images and links resolve against its folder. */
  documentPath?: string | null;
  editable?: boolean;
  /** Called after every edit with the whole content as Markdown. */
  onChange?: (markdown: string) => void;
  /** Called after every edit, without converting anything (cheap for long documents). */
  onDirty?: () => void;
  onFocus?: () => void;
  onBlur?: () => void;
  /** A click on a link whose target does not begin with "#". */
  onLinkClick?: (href: string) => void;
  autoFocus?: boolean;
  /** Highlights the language of fenced code (Markdown files; notebooks never). Read when the editor is made. */
  highlightCode?: boolean;
  /** Inserts a code cell at the cursor (notebooks): the slash menu's "Code Cell". Read when the editor is made. */
  insertCodeCell?: () => void;
  /** Escape in a math block's source (notebooks: selects the cell). */
  onMathEscape?: () => void;
  /**
   * Holds the blocks in groups and draws only the groups near the view (a long document's tab). Read
   * when the editor is made.
   */
  lazyBlocks?: boolean;
  /**
   * Called with each editor made once it holds the document and has taken its own first focus and
   * selection. The editor shown first may be made anew after its first draw, so this can come again.
   */
  onReady?: (editor: Editor) => void;
  className?: string;
};

/** What a parent can do with a mounted editor. */
export type RichTextEditorHandle = {
  /** The current content as Markdown; blocks not edited are written exactly as they were read. */
  getMarkdown: () => string;
  /** The content before and after an empty text cursor as Markdown; null for any other selection. */
  markdownAroundCursor: () => [string, string] | null;
  /** Takes the focus, keeping the selection or moving the cursor to the start, the end or a caret's place. */
  focus: (at?: "start" | "end" | Caret) => void;
  blur: () => void;
  editor: () => Editor | null;
};

export const RichTextEditor = forwardRef<RichTextEditorHandle, RichTextEditorProps>(
  function RichTextEditor(props, ref) {
    const latest = useRef(props);
    latest.current = props;
    const [extensions, loaded, toolbar] = useMemo(() => {
      const toolbar = formatToolbarHost();
      const list = markdownExtensions({
        documentPath: () => latest.current.documentPath ?? null,
        onLinkClick: (href) => latest.current.onLinkClick?.(href),
        highlightCode: latest.current.highlightCode ?? false,
        insertCodeCell: latest.current.insertCodeCell ? () => latest.current.insertCodeCell?.() : undefined,
        onMathEscape: () => latest.current.onMathEscape?.(),
        groupBlocks: latest.current.lazyBlocks ?? false,
      });
      list.push(toolbar.extension);
      if (latest.current.lazyBlocks) list.push(NearBlocks);
      return [list, loadMarkdown(getSchema(list), latest.current.initialMarkdown), toolbar] as const;
    }, []);
    const editor = useEditor({
      extensions,
      content: loaded.doc,
      editable: props.editable ?? true,
      autofocus: props.autoFocus ? "start" : false,
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      onUpdate: ({ editor, transaction }) => {
        if (!isEdit(transaction)) return;
        latest.current.onDirty?.();
        if (latest.current.onChange) latest.current.onChange(writeMarkdown(editor.getJSON(), loaded.sources));
      },
      onFocus: () => latest.current.onFocus?.(),
      onBlur: () => latest.current.onBlur?.(),
    });

    useEffect(() => {
      if (!editor || editor.isDestroyed) return;
      const ready = () => latest.current.onReady?.(editor);
      if (editor.isInitialized) return void ready();
      editor.on("create", ready);
      return () => void editor.off("create", ready);
    }, [editor]);

    useEffect(() => {
      editor?.setEditable(props.editable ?? true, false);
    }, [editor, props.editable]);

    useImperativeHandle(
      ref,
      () => ({
        getMarkdown: () => (editor ? writeMarkdown(editor.getJSON(), loaded.sources) : ""),
        markdownAroundCursor: () => {
          const state = editor?.state;
          if (!state || !(state.selection instanceof TextSelection) || !state.selection.empty) return null;
          const at = state.selection.from;
          const part = (from: number, to?: number) =>
            writeMarkdown(state.doc.cut(from, to).toJSON() as DocNode, loaded.sources);
          return [part(0, at), part(at)];
        },
        focus: (at) => {
          if (!editor) return;
          if (typeof at === "object")
            editor.view.dispatch(editor.state.tr.setSelection(proseSelection(editor.state.doc, at)));
          editor.commands.focus(typeof at === "object" ? null : (at ?? null), { scrollIntoView: false });
          // The command moves the focus a frame later; a key typed in that frame would go nowhere.
          if (!editor.isDestroyed) editor.view.focus();
        },
        blur: () => editor?.commands.blur(),
        editor: () => editor,
      }),
      [editor, loaded.sources],
    );

    return (
      <>
        <EditorContent
          editor={editor}
          className={`rich-text ${props.lazyBlocks ? "lazy-blocks" : ""} ${props.className ?? ""}`}
        />
        {editor && (props.editable ?? true) && (
          <>
            <FormatToolbar editor={editor} host={toolbar} />
            <TableTools editor={editor} />
          </>
        )}
      </>
    );
  },
);
