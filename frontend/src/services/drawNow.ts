/**
 * Makes a change to what the window shows, and draws it, before returning. A shortcut or command
 * that shows a field or hands the keys to another part of the window must have moved the focus by
 * the time its key's handler returns: the key typed next is handled right then, and would reach
 * whatever had the focus before (a document's editor, or a notebook that takes x or d as commands).
 * The components it draws move the focus in a layout effect, which this runs too. Without a change,
 * it draws what is already waiting to be drawn (a store's change made just before).
 */
import { flushSync } from "react-dom";

export function drawNow(change: () => void = () => {}): void {
  flushSync(change);
}
