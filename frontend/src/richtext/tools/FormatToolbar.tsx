/**
 * The floating format toolbar over a text selection: the block-type picker, the mark buttons and
 * the link editor, each a view of its own.
 */
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Editor } from "@tiptap/core";
import { CellSelection } from "@tiptap/pm/tables";
import { TextSelection } from "@tiptap/pm/state";
import { useEditorState } from "@tiptap/react";
import { Tooltip } from "radix-ui";
import {
  ArrowLeft,
  Bold,
  ChevronDown,
  Code,
  Italic,
  Link,
  Strikethrough,
  Subscript,
  Superscript,
  Underline,
  type LucideIcon,
} from "lucide-react";
import { isAllowedLinkTarget, normaliseAddress, REFUSED_LINK_MESSAGE } from "./address";
import { insideFormulaOrCode } from "./contexts";
import { BLOCK_TYPES, currentBlockType, setBlockType, type BlockType } from "./blockTypes";
import { keyHint } from "../../services/keys";
import { floatingToolbar, type FloatingToolbar } from "./floatingToolbar";

type View = "format" | "block" | "link";

type MarkButton = { mark: string; label: string; keys: string[]; icon: LucideIcon };

const MARKS: readonly MarkButton[] = [
  { mark: "bold", label: "Bold", keys: ["Mod", "B"], icon: Bold },
  { mark: "italic", label: "Italic", keys: ["Mod", "I"], icon: Italic },
  { mark: "strike", label: "Strikethrough", keys: ["Mod", "Shift", "X"], icon: Strikethrough },
  { mark: "code", label: "Code", keys: ["Mod", "E"], icon: Code },
  { mark: "underline", label: "Underline", keys: ["Mod", "U"], icon: Underline },
];
const SCRIPTS: readonly MarkButton[] = [
  // Its editor key, Mod-., is the window's (interrupting the kernel): the button has none to show.
  { mark: "superscript", label: "Superscript", keys: [], icon: Superscript },
  { mark: "subscript", label: "Subscript", keys: ["Mod", ","], icon: Subscript },
];

/** Whether the toolbar floats over the editor's selection. */
export function toolbarWanted(editor: Editor): boolean {
  const { selection } = editor.state;
  if (selection.empty || !(selection instanceof TextSelection) || selection instanceof CellSelection) return false;
  return !insideFormulaOrCode(editor.state);
}

function Hint({ text, children }: { text: string; children: React.ReactNode }) {
  return (
    <Tooltip.Root delayDuration={500}>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side="bottom"
          sideOffset={4}
          className="z-[60] rounded bg-neutral-800 px-2 py-1 text-xs text-white"
        >
          {text}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

const BUTTON_CLASS =
  "inline-flex h-7 min-w-7 items-center justify-center gap-1 rounded px-1.5 text-sm hover:bg-black/10 disabled:opacity-40 aria-pressed:bg-blue-500/20 dark:hover:bg-white/10";

type ToolbarState = {
  block: BlockType;
  /** Whether each mark of the schema is on the selection. */
  marks: Record<string, boolean>;
  hasLink: boolean;
  link: string;
  inLink: boolean;
};

/** The toolbar's state before it is first shown. */
const UNSHOWN: ToolbarState = { block: "Text", marks: {}, hasLink: false, link: "", inLink: false };

/**
 * The toolbar's buttons for the current selection, but for whether the mark buttons can act (see
 * `useMarksEnabled`). Asked after every transaction.
 */
function toolbarState(e: Editor): ToolbarState {
  return {
    block: currentBlockType(e),
    marks: Object.fromEntries(
      [...MARKS, ...SCRIPTS].filter((m) => e.schema.marks[m.mark]).map((m) => [m.mark, e.isActive(m.mark)]),
    ),
    hasLink: Boolean(e.schema.marks.link),
    link: (e.getAttributes("link").href as string | undefined) ?? "",
    inLink: e.isActive("link"),
  };
}

/**
 * The format toolbar's element and the editor extension that floats it over the selection: made with
 * the editor, and handed to `FormatToolbar` to draw into.
 */
export function formatToolbarHost(): FloatingToolbar {
  const element = document.createElement("div");
  element.className =
    "format-toolbar z-40 flex items-center gap-0.5 rounded-md border bg-white p-1 shadow-lg dark:bg-neutral-900";
  element.dataset.testid = "format-toolbar";
  return floatingToolbar(element, toolbarWanted);
}

export function FormatToolbar({ editor, host }: { editor: Editor; host: FloatingToolbar }) {
  const [view, setView] = useState<View>("format");
  // The short slide belongs to switching views: a toolbar that appears is whole in its first frame.
  const [slide, setSlide] = useState(false);
  const switchTo = (next: View) => {
    setSlide(true);
    setView(next);
  };
  // Hidden, it goes back to the format view.
  useEffect(() => {
    host.whenHidden(() => {
      setSlide(false);
      setView("format");
    });
    return () => host.whenHidden(null);
  }, [host]);
  // While the toolbar is hidden its buttons keep the state they last had (a replaced editor, with no
  // schema left, is asked once more): hiding it draws nothing, and showing it again over text of the
  // same kind draws nothing either, so it is in the frame that follows the selection.
  const shown = useRef(UNSHOWN);
  const state = useEditorState({
    editor,
    selector: ({ editor: e }) =>
      e.isDestroyed || !toolbarWanted(e) ? shown.current : (shown.current = toolbarState(e)),
  });

  const enabledRef = useMarksEnabled(editor);
  const markButton = (m: MarkButton) => {
    const active = state.marks[m.mark];
    if (active === undefined) return null;
    return <MarkToggle key={m.mark} editor={editor} mark={m} active={active} buttonRef={enabledRef(m.mark)} />;
  };

  return createPortal(
    <Tooltip.Provider delayDuration={500}>
      <div key={view} className={`${slide ? "format-toolbar-view " : ""}flex items-center gap-0.5`}>
        {view === "format" && (
          <>
            <button type="button" className={BUTTON_CLASS} aria-label="Block type" onClick={() => switchTo("block")}>
              {state.block}
              <ChevronDown className="size-3" />
            </button>
            <span className="mx-0.5 h-5 w-px bg-black/10 dark:bg-white/10" />
            {MARKS.map(markButton)}
            {state.hasLink && (
              <Hint text="Link">
                <button
                  type="button"
                  aria-label="Add link"
                  aria-pressed={state.inLink}
                  className={BUTTON_CLASS}
                  onClick={() => switchTo("link")}
                >
                  <Link className="size-4" />
                </button>
              </Hint>
            )}
            <span className="mx-0.5 h-5 w-px bg-black/10 dark:bg-white/10" />
            {SCRIPTS.map(markButton)}
          </>
        )}
        {view === "block" && (
          <>
            <BackButton onBack={() => switchTo("format")} />
            {BLOCK_TYPES.map((type: BlockType) => (
              <button
                key={type}
                type="button"
                aria-pressed={state.block === type}
                className={BUTTON_CLASS}
                onClick={() => {
                  setBlockType(editor, type);
                  switchTo("format");
                }}
              >
                {type}
              </button>
            ))}
          </>
        )}
        {view === "link" && (
          <LinkEditor
            start={state.link}
            inLink={state.inLink}
            onBack={() => switchTo("format")}
            onApply={(href) => {
              editor.chain().focus(null, { scrollIntoView: false }).extendMarkRange("link").setLink({ href }).run();
              switchTo("format");
            }}
            onRemove={() => {
              editor.chain().focus(null, { scrollIntoView: false }).extendMarkRange("link").unsetLink().run();
              switchTo("format");
            }}
          />
        )}
      </div>
    </Tooltip.Provider>,
    host.element,
  );
}

/**
 * Keeps each mark button's `disabled` in step with whether its mark can be toggled on the selection,
 * written to the button itself rather than drawn. A selection over a bare paragraph break disables
 * every mark button and the next word enables them again; drawn by React, each such change
 * re-rendered the whole toolbar in the key's task, which then took about twice as long. Returns the
 * ref callback for `mark`'s button, one per mark for the editor's life, so a render does not hand
 * the button over again.
 */
function useMarksEnabled(editor: Editor): (mark: string) => (button: HTMLButtonElement | null) => void {
  const buttons = useRef(new Map<string, HTMLButtonElement>());
  const enabled = useRef(new Map<string, boolean>());
  const refs = useRef(new Map<string, (button: HTMLButtonElement | null) => void>());
  useLayoutEffect(() => {
    // Like the drawn state, what a hidden toolbar showed is kept until it is wanted again.
    const update = () => {
      if (editor.isDestroyed || !toolbarWanted(editor)) return;
      // One command check serves every mark.
      const can = editor.can();
      for (const { mark } of [...MARKS, ...SCRIPTS]) {
        if (!editor.schema.marks[mark]) continue;
        const next = can.toggleMark(mark);
        enabled.current.set(mark, next);
        const button = buttons.current.get(mark);
        if (button && button.disabled === next) button.disabled = !next;
      }
    };
    update();
    editor.on("transaction", update);
    return () => void editor.off("transaction", update);
  }, [editor]);
  return useCallback((mark: string) => {
    let ref = refs.current.get(mark);
    if (!ref) {
      ref = (button) => {
        if (!button) return void buttons.current.delete(mark);
        buttons.current.set(mark, button);
        const disabled = enabled.current.get(mark) === false;
        if (button.disabled !== disabled) button.disabled = disabled;
      };
      refs.current.set(mark, ref);
    }
    return ref;
  }, []);
}

type MarkToggleProps = {
  editor: Editor;
  mark: MarkButton;
  active: boolean;
  buttonRef: (button: HTMLButtonElement | null) => void;
};

/** A mark's button, drawn again only when the mark comes onto the selection or leaves it. */
const MarkToggle = memo(function MarkToggle({ editor, mark, active, buttonRef }: MarkToggleProps) {
  const Icon = mark.icon;
  return (
    <Hint text={mark.keys.length > 0 ? `${mark.label} ${keyHint(mark.keys)}` : mark.label}>
      <button
        ref={buttonRef}
        type="button"
        aria-label={mark.label}
        aria-pressed={active}
        className={BUTTON_CLASS}
        onClick={() => editor.chain().focus(null, { scrollIntoView: false }).toggleMark(mark.mark).run()}
      >
        <Icon className="size-4" />
      </button>
    </Hint>
  );
});

function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" aria-label="Back" className={BUTTON_CLASS} onClick={onBack}>
      <ArrowLeft className="size-4" />
    </button>
  );
}

type LinkEditorProps = {
  start: string;
  inLink: boolean;
  onBack: () => void;
  onApply: (href: string) => void;
  onRemove: () => void;
};

function LinkEditor({ start, inLink, onBack, onApply, onRemove }: LinkEditorProps) {
  const [address, setAddress] = useState(start);
  const [refused, setRefused] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  const changed = address.trim() !== "" && address.trim() !== start;
  const submit = () => {
    const href = changed ? normaliseAddress(address) : null;
    if (href === null) return onBack();
    if (!isAllowedLinkTarget(href)) return setRefused(true);
    onApply(href);
  };
  return (
    <form
      className="flex items-center gap-0.5"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <BackButton onBack={onBack} />
      <div className="flex flex-col">
        <input
          ref={input}
          aria-label="Link address"
          className="h-7 w-56 rounded border bg-transparent px-2 text-sm"
          placeholder="https://example.com"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={address}
          onChange={(e) => {
            setAddress(e.target.value);
            setRefused(false);
          }}
        />
        {refused && (
          <span role="alert" className="px-1 pt-0.5 text-xs text-red-600">
            {REFUSED_LINK_MESSAGE}
          </span>
        )}
      </div>
      <button type="submit" className={BUTTON_CLASS}>
        {changed ? "Apply link" : "Close"}
      </button>
      <button type="button" className={BUTTON_CLASS} disabled={!inLink} onClick={onRemove}>
        Remove link
      </button>
    </form>
  );
}
