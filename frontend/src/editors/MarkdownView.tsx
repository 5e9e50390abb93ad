/** A Markdown file's tab: the rich-text editor in a centred column. */
import { useEffect, useEffectEvent, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Editor } from "@tiptap/core";
import { useSelector } from "@xstate/react";
import { useWorkspace } from "../workspace/runtimePart";
import { workspaceOperations } from "../workspace/operations";
import type { Entry } from "../workspace/types";
import { readMarkdown, type ReadMarkdown } from "../markdown/parse";
import { RichTextEditor, type RichTextEditorHandle } from "../richtext/RichTextEditor";
import { registerFlush } from "../workspace/flush";
import { followLink } from "./links";
import { FindBar } from "../richtext/find/FindBar";
import { editorFindTarget, revealInEditor } from "../richtext/find/target";
import { placeOfSource } from "../richtext/sourcePlace";
import { pressBeside } from "../richtext/pressBeside";
import { drawingAnew, drawnView, handedPlace, leavingView } from "../services/redrawnFocus";
import type { KeysOwner } from "../richtext/find/keysReturn";
import { useDrawnAnew } from "../workspace/useDrawnAnew";
import { proseCaret, proseSelection, type Caret } from "../services/caret";

export function MarkdownView({ entry }: { entry: Entry }) {
  const workspace = useWorkspace();
  const ops = workspaceOperations(workspace);
  const editor = useRef<RichTextEditorHandle>(null);
  const pending = useRef(false);
  // A renamed file keeps its view: the flush registered for its old path writes under the new one.
  const currentPath = useEffectEvent(() => entry.path);
  const anew = useDrawnAnew(workspace, entry.path);
  // Content after a flush is Markdown text; before the first one, the document read at load.
  const [initial] = [typeof entry.model === "string" ? entry.model : (entry.meta as ReadMarkdown)];

  useEffect(() => {
    const flush = () => {
      if (!pending.current || !editor.current) return;
      pending.current = false;
      ops.setModel(currentPath(), editor.current.getMarkdown());
    };
    const unregister = registerFlush(entry.path, flush);
    return () => {
      // A view replaced by a new read of its file (its edits taken back by "take theirs") hands nothing over.
      if (!anew()) flush();
      unregister();
    };
  }, [entry.path]); // eslint-disable-line react-hooks/exhaustive-deps

  const active = useSelector(workspace, (s) => s.context.active === entry.path);
  // A place to go to (a search match), taken once: a stored one would move the caret again later.
  const navigation = useSelector(workspace, (s) =>
    s.context.pendingNavigation?.path === entry.path ? s.context.pendingNavigation : null,
  );
  // The editor holding the document: the one drawn first may be replaced by another after the tab
  // opens, and a place given to the first would be lost with it.
  const [ready, setReady] = useState<Editor | null>(null);
  useEffect(() => {
    if (!navigation || !ready || ready.isDestroyed || !editor.current) return;
    // The editor's text as Markdown: the file's own lines where nothing was edited.
    const { from, to } = placeOfSource(ready.state.doc, readMarkdown(editor.current.getMarkdown()), navigation);
    revealInEditor(ready, from, to);
    editor.current.focus();
    ops.consumeNavigation(entry.path);
  }, [navigation, ready]); // eslint-disable-line react-hooks/exhaustive-deps
  // The editor takes the focus as its tab comes to the front, and as it is first drawn (its code and
  // its document may arrive well after the tab), unless something of the document already has it
  // (its find bar, opened by a key pressed with the tab's coming: the keys that follow go there).
  // Only here: a notebook's Markdown cells are rich-text editors too, but focusing one would put that
  // cell into edit mode and move the selection to it.
  // Drawn anew (its file read again) while its tab is in front, the editor takes the keys only when
  // the one before had them; once the tab has gone to the back, its coming again takes them.
  const root = useRef<HTMLDivElement>(null);
  const redrawn = useRef(false);
  // The editor that holds the document now, for the caret's place as the view goes.
  const shownEditor = useRef<Editor | null>(null);
  useLayoutEffect(() => {
    redrawn.current = drawingAnew(entry.path);
    const holder = root.current!;
    return () => {
      const state = shownEditor.current?.isDestroyed ? undefined : shownEditor.current?.state;
      leavingView(entry.path, holder, state && proseCaret(state), anew());
    };
  }, [entry.path]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    shownEditor.current = ready;
    if (!ready) return;
    return drawnView(entry.path, root.current!, (caret?: Caret) => takeKeysAt(ready, caret));
  }, [ready, entry.path]);
  useEffect(() => {
    if (!active) redrawn.current = false;
    if (!active || !ready || redrawn.current) return;
    const id = requestAnimationFrame(() => {
      if (!ready.isDestroyed && !root.current?.contains(document.activeElement))
        ready.view.dom.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(id);
  }, [active, ready]);
  // The target reads the ref only when the find bar searches, highlights or scrolls, never while drawing.
  // eslint-disable-next-line react-hooks/refs
  const target = useMemo(() => editorFindTarget(() => editor.current?.editor() ?? null), []);
  // The bar closing after the editor that had the keys was replaced gives them to the one now drawn;
  // drawn anew with it, at the caret the old one had as it went.
  const findOwner: KeysOwner = {
    area: () => editor.current?.editor()?.view.dom ?? null,
    giveKeys: (anew) => {
      const shown = editor.current?.editor();
      if (shown) takeKeysAt(shown, anew && root.current ? handedPlace<Caret>(root.current) : undefined);
    },
  };
  return (
    // A press anywhere beside the text goes to the editor, as one past a line's end inside it does.
    <div ref={root} className="min-h-full" onMouseDown={(event) => pressBeside(editor.current?.editor()?.view, event)}>
      <div className="pointer-events-none sticky top-0 z-30 flex h-0 items-start justify-end overflow-visible pt-2 pr-4">
        <FindBar target={target} active={active} path={entry.path} owner={findOwner} />
      </div>
      <div className="mx-auto max-w-3xl px-8 py-6">
        <RichTextEditor
          ref={editor}
          initialMarkdown={initial}
          documentPath={entry.path}
          highlightCode
          lazyBlocks
          onReady={setReady}
          onDirty={() => {
            const wasPending = pending.current;
            pending.current = true;
            // The first edit since the last hand-over is told even to a document shown unsaved: a save
            // may be writing the text from before it, and must leave the document unsaved.
            if (!wasPending) ops.markDirty(entry.path);
          }}
          onLinkClick={(href) => void followLink(href, entry.path, ops)}
        />
      </div>
    </div>
  );
}

/** Gives the keys to a Markdown file's editor, at `caret` when one is given. */
function takeKeysAt(editor: Editor, caret?: Caret): void {
  if (editor.isDestroyed) return;
  if (caret)
    editor.view.dispatch(editor.state.tr.setSelection(proseSelection(editor.state.doc, caret)).scrollIntoView());
  editor.view.dom.focus({ preventScroll: true });
}
