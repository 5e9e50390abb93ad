/** The language-server manager as a runtime part: the one that serves every open document. */
import { runtimePart, useRuntimePart } from "../services/runtimeParts";
import type { LanguageServerManager } from "./manager";

export const languageServersPart = runtimePart<LanguageServerManager>("language servers");

export function useLanguageServerManager(): LanguageServerManager {
  return useRuntimePart(languageServersPart);
}
