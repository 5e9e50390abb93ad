/** The text "Copy" puts on the clipboard for a list of outputs. */
import type { KeptOutput } from "../model";
import { stripAnsi } from "./ansi";
import { valueText } from "./normalize";

export function outputText(outputs: readonly KeptOutput[]): string {
  let text = "";
  for (const o of outputs) {
    let piece: string;
    if (o.type === "stream") piece = o.text;
    else if (o.type === "error") piece = o.traceback.length ? o.traceback.join("\n") : `${o.ename}: ${o.evalue}`;
    else piece = "text/plain" in o.data ? valueText(o.data["text/plain"]) : "";
    if (!piece) continue;
    if (text !== "" && !text.endsWith("\n")) text += "\n";
    text += piece;
  }
  return stripAnsi(text).replace(/\s+$/, "");
}
