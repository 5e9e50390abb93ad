/** The language a code cell is highlighted and indented in. */
import { languageByName, LANGUAGES, type CodeLanguage } from "../../services/languages";

/** The connected kernel's language, else the cell's own (from the notebook's metadata), else Python. */
export function cellLanguage(kernelLanguage: string | null, cellLanguageName: string): CodeLanguage {
  return (
    (kernelLanguage ? languageByName(kernelLanguage) : undefined) ?? languageByName(cellLanguageName) ?? LANGUAGES[0]
  );
}
