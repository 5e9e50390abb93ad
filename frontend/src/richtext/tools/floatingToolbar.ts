/**
 * Where the format toolbar floats: over the selection, on the editor's own layer. The toolbar's
 * element is attached beside the editor while the editor has the keyboard and is shown, hidden and
 * moved by its `visibility` and `transform` alone. Attaching or detaching an element, or moving one
 * by its offsets, has the engine lay the page out again, and after any layout it hit-tests the
 * pointer and reads the whole editable text again for the input method: in a long document that
 * took most of a frame, in every frame that showed or hid the toolbar. A change of visibility or
 * transform is drawn without a layout.
 */
import { Extension, posToDOMRect, type Editor } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { computePosition, flip, offset, shift } from "@floating-ui/dom";

/** A toolbar floated over an editor's selection, made with the editor, before the toolbar's component is drawn. */
export type FloatingToolbar = {
  /** The toolbar's element: its component draws into it. */
  element: HTMLElement;
  /** The editor extension that attaches, shows, hides and places the element. */
  extension: Extension;
  /** Names what to call when a shown toolbar is hidden (the toolbar's component, while it is drawn); null for nothing. */
  whenHidden: (callback: (() => void) | null) => void;
};

/** The gap between the selection and the toolbar, in pixels. */
const GAP = 8;

/**
 * Floats `element` over the selection while `wanted` holds (and the editor is editable). Part of
 * the editor from its start: a plug-in registered after the first render reconfigures the editor's
 * whole state and makes every plug-in's view again.
 */
export function floatingToolbar(element: HTMLElement, wanted: (editor: Editor) => boolean): FloatingToolbar {
  let onHide: (() => void) | null = null;
  const toolbar: FloatingToolbar = {
    element,
    whenHidden: (callback) => void (onHide = callback),
    extension: Extension.create({
      name: "floatingToolbar",
      addProseMirrorPlugins() {
        const editor = this.editor;
        return [
          new Plugin({
            key: new PluginKey("floatingToolbar"),
            view: (view) =>
              new FloatingToolbarView(
                view,
                editor,
                toolbar,
                (e) => e.isEditable && wanted(e),
                () => onHide?.(),
              ),
          }),
        ];
      },
    }),
  };
  return toolbar;
}

class FloatingToolbarView {
  private shown = false;
  /** A press in the toolbar moves the keyboard out of the editor: that blur keeps it. */
  private pressed = false;
  /** Counts placements, so that a placement finished after a later one (or a hide) is dropped. */
  private placements = 0;
  private readonly cleanups: Array<() => void> = [];

  constructor(
    private readonly view: EditorView,
    private readonly editor: Editor,
    private readonly toolbar: FloatingToolbar,
    private readonly wanted: (editor: Editor) => boolean,
    private readonly hidden: () => void,
  ) {
    const { element } = toolbar;
    // On a compositor layer of its own, the toolbar shown, hidden or moved leaves the document's
    // painting as it was: in a long document that repainting was most of the frame after a selection.
    Object.assign(element.style, {
      position: "absolute",
      left: "0",
      top: "0",
      width: "max-content",
      willChange: "transform",
    });
    element.style.visibility = "hidden";
    element.tabIndex = 0;
    const listen = <T extends EventTarget>(
      target: T,
      type: string,
      handler: (event: never) => void,
      capture = false,
    ) => {
      target.addEventListener(type, handler as EventListener, capture);
      this.cleanups.push(() => target.removeEventListener(type, handler as EventListener, capture));
    };
    listen(element, "mousedown", () => (this.pressed = true), true);
    listen(view.dom, "dragstart", () => this.hide());
    // Typing in an input method updates nothing until the composition ends.
    listen(view.dom, "compositionend", () => this.refresh());
    listen(window, "resize", () => this.place());
    // The view's own scrolling (and the engine keeping the view steady while blocks near it are
    // drawn for the first time) moves the selection under the toolbar.
    listen(document, "scroll", () => this.place(), true);
    // The selection a click makes is read after the focus moves; the toolbar follows it then.
    const onFocus = () => {
      this.attach();
      setTimeout(() => this.refresh());
    };
    const onBlur = ({ event }: { event: FocusEvent }) => this.blurred(event);
    editor.on("focus", onFocus);
    editor.on("blur", onBlur);
    this.cleanups.push(() => {
      editor.off("focus", onFocus);
      editor.off("blur", onBlur);
    });
    if (view.hasFocus()) this.attach();
    this.refresh();
  }

  update(view: EditorView, previous: EditorState): void {
    if (previous.doc !== view.state.doc || !previous.selection.eq(view.state.selection)) this.refresh();
  }

  destroy(): void {
    this.placements++;
    for (const cleanup of this.cleanups) cleanup();
    this.toolbar.element.remove();
  }

  /** Shows the toolbar over the current selection, or hides it where it does not belong. */
  private refresh(): void {
    if (this.view.composing || this.editor.isDestroyed) return;
    if (this.wanted(this.editor)) this.show();
    else this.hide();
  }

  /** Beside the editor, on the layer the editor is drawn on; done when the editor gets the keyboard. */
  private attach(): void {
    const { element } = this.toolbar;
    const parent = this.view.dom.parentElement;
    if (parent && element.parentElement !== parent) parent.appendChild(element);
  }

  private show(): void {
    this.attach();
    this.shown = true;
    this.place();
  }

  private hide(): void {
    this.placements++;
    if (!this.shown) return;
    this.shown = false;
    this.toolbar.element.style.visibility = "hidden";
    this.hidden();
  }

  /** Above the selection, or below it when there is no room above; within the editor's clipping boxes. */
  private place(): void {
    if (!this.shown) return;
    const { element } = this.toolbar;
    const placement = ++this.placements;
    // The selection's box is read in the placement, after the editor has scrolled the selection into view.
    const reference = {
      getBoundingClientRect: () =>
        posToDOMRect(this.view, this.view.state.selection.from, this.view.state.selection.to),
    };
    void computePosition(reference, element, {
      placement: "top",
      strategy: "absolute",
      middleware: [flip(), shift(), offset(GAP)],
    }).then(({ x, y }) => {
      if (placement !== this.placements || !element.isConnected) return;
      element.style.transform = `translate(${devicePixels(x)}px, ${devicePixels(y)}px)`;
      element.style.visibility = "visible";
    });
  }

  private blurred(event: FocusEvent | undefined): void {
    if (this.editor.isDestroyed) return;
    if (this.pressed) {
      this.pressed = false;
      return;
    }
    // Keyboard going into the toolbar, or elsewhere in the editor's box, keeps it.
    const to = event?.relatedTarget;
    if (to instanceof Node && (this.toolbar.element.parentNode?.contains(to) || to === this.view.dom)) return;
    this.hide();
    this.toolbar.element.remove();
  }
}

/** A coordinate on the device's pixel grid, so the toolbar's text is drawn sharp. */
function devicePixels(value: number): number {
  const ratio = window.devicePixelRatio || 1;
  return Math.round(value * ratio) / ratio;
}
