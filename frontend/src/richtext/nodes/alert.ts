/** `alert`: a highlighted quote of one of five types, with a header that can change the type. */
import { Node, wrappingInputRule } from "@tiptap/core";
import { ALERT_TYPES, type AlertType } from "../../markdown/nodes";

export const ALERT_LABELS: Record<AlertType, string> = {
  note: "Note",
  tip: "Tip",
  important: "Important",
  warning: "Warning",
  caution: "Caution",
};
const ALERT_ICONS: Record<AlertType, string> = { note: "ℹ", tip: "💡", important: "❗", warning: "⚠", caution: "⛔" };

const asType = (value: unknown): AlertType =>
  (ALERT_TYPES as readonly string[]).includes(String(value).toLowerCase())
    ? (String(value).toLowerCase() as AlertType)
    : "note";

export const Alert = Node.create({
  name: "alert",
  group: "block",
  content: "block+",
  defining: true,
  addAttributes() {
    return { type: { default: "note", parseHTML: (el) => asType(el.getAttribute("data-alert")) } };
  },
  parseHTML() {
    return [{ tag: "div[data-alert]" }];
  },
  renderHTML({ node }) {
    return ["div", { "data-alert": node.attrs.type, class: `alert alert-${node.attrs.type}` }, 0];
  },
  addNodeView() {
    return ({ node: initial, editor, getPos }) => {
      let node = initial;
      const dom = document.createElement("div");
      const header = document.createElement("div");
      header.contentEditable = "false";
      header.className = "alert-header";
      const contentDOM = document.createElement("div");
      contentDOM.className = "alert-content";
      dom.append(header, contentDOM);
      const setType = (type: AlertType) => {
        const pos = typeof getPos === "function" ? getPos() : undefined;
        if (pos !== undefined) editor.view.dispatch(editor.state.tr.setNodeAttribute(pos, "type", type));
      };
      const draw = () => {
        const type = asType(node.attrs.type);
        dom.className = `alert alert-${type}`;
        dom.setAttribute("data-alert", type);
        header.replaceChildren();
        const label = `${ALERT_ICONS[type]} ${ALERT_LABELS[type]}`;
        if (!editor.isEditable) {
          header.textContent = label;
          return;
        }
        const button = document.createElement("button");
        button.type = "button";
        button.setAttribute("aria-label", "Change alert type");
        button.setAttribute("aria-haspopup", "menu");
        button.textContent = label;
        const menu = document.createElement("div");
        menu.setAttribute("role", "menu");
        menu.className = "alert-menu";
        menu.hidden = true;
        for (const choice of ALERT_TYPES) {
          const item = document.createElement("button");
          item.type = "button";
          item.setAttribute("role", "menuitem");
          item.textContent = `${ALERT_ICONS[choice]} ${ALERT_LABELS[choice]}`;
          if (choice === type) item.style.fontWeight = "600";
          item.addEventListener("mousedown", (e) => e.preventDefault());
          item.addEventListener("click", () => {
            menu.hidden = true;
            setType(choice);
          });
          menu.append(item);
        }
        button.addEventListener("mousedown", (e) => e.preventDefault());
        button.addEventListener("click", () => (menu.hidden = !menu.hidden));
        header.append(button, menu);
      };
      draw();
      return {
        dom,
        contentDOM,
        update: (next) => {
          if (next.type !== node.type) return false;
          const changed = next.attrs.type !== node.attrs.type;
          node = next;
          if (changed) draw();
          return true;
        },
        stopEvent: (event) => header.contains(event.target as globalThis.Node),
        ignoreMutation: (mutation) => header.contains(mutation.target),
      };
    };
  },
  addInputRules() {
    // "[!warning] " at the start of a text block makes the block an alert's content.
    return [
      wrappingInputRule({
        find: /^\[!(note|tip|important|warning|caution)\]\s$/i,
        type: this.type,
        getAttributes: (match) => ({ type: match[1].toLowerCase() }),
      }),
    ];
  },
});
