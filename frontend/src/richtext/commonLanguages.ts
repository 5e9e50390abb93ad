/** The highlighter's common language set, kept in a chunk of its own that loads with the first code block. */
export { common } from "lowlight";
