/** What the client tells a server it can do, at "initialize". */

export type JsonObject = { [key: string]: unknown };

/** The client capabilities, with extensions' own capabilities merged in key by key. */
export function clientCapabilities(extensions: JsonObject[] = []): JsonObject {
  const base: JsonObject = {
    general: { markdown: { parser: "marked" } },
    notebookDocument: { synchronization: { dynamicRegistration: false, executionSummarySupport: false } },
    textDocument: {
      completion: {
        completionItem: {
          snippetSupport: true,
          documentationFormat: ["plaintext", "markdown"],
          insertReplaceSupport: false,
        },
        completionList: { itemDefaults: ["commitCharacters", "editRange", "insertTextFormat"] },
        completionItemKind: { valueSet: [] },
        contextSupport: true,
      },
      hover: { contentFormat: ["markdown", "plaintext"] },
      formatting: {},
      rename: {},
      signatureHelp: {
        contextSupport: true,
        signatureInformation: {
          documentationFormat: ["markdown", "plaintext"],
          parameterInformation: { labelOffsetSupport: true },
          activeParameterSupport: true,
        },
      },
      definition: {},
      declaration: {},
      implementation: {},
      typeDefinition: {},
      references: {},
      diagnostic: {},
      publishDiagnostics: { versionSupport: true },
    },
    window: { showMessage: {} },
  };
  return extensions.reduce<JsonObject>((into, extra) => mergeKeys(into, extra), base);
}

function isObject(v: unknown): v is JsonObject {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function mergeKeys(into: JsonObject, extra: JsonObject): JsonObject {
  const out: JsonObject = { ...into };
  for (const [k, v] of Object.entries(extra))
    out[k] = isObject(out[k]) && isObject(v) ? mergeKeys(out[k] as JsonObject, v) : v;
  return out;
}
