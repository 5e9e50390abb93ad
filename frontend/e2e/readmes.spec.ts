import { afterEach, expect, test } from "vitest";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { gunzipSync } from "node:zlib";
import { join } from "node:path";
import { folderAnswer, openFolder, startZarvo, treeItem, type Session } from "./harness";

// READMEs of packages this project installs itself, so the files are there wherever the tests run.
const CANDIDATES = [
  "git",
  "ccache",
  "cmark-gfm",
  "libzmq3-dev",
  "python3-jupyter-client",
  "libfmt-dev",
  "ninja-build",
  "libgumbo-dev",
  "bats",
];
const MARKER = "Zzedited";

function readmes(limit: number): Record<string, string> {
  const out: Record<string, string> = {};
  for (const name of CANDIDATES) {
    for (const file of ["README.md", "README.md.gz"]) {
      const path = join("/usr/share/doc", name, file);
      if (!existsSync(path) || Object.keys(out).length >= limit) continue;
      const bytes = readFileSync(path);
      out[`${name}.md`] = (file.endsWith(".gz") ? gunzipSync(bytes) : bytes).toString("utf8");
    }
  }
  return out;
}

function render(markdown: string): string {
  const extensions = ["table", "strikethrough", "autolink", "tagfilter", "tasklist", "footnotes"].flatMap((e) => [
    "-e",
    e,
  ]);
  return execFileSync("cmark-gfm", ["--unsafe", ...extensions], {
    input: markdown,
    encoding: "utf8",
    maxBuffer: 64 << 20,
  });
}

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

const files = readmes(3);

test.runIf(Object.keys(files).length > 0)(
  "real READMEs edited in one paragraph render the same everywhere else after saving",
  async () => {
    session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files });
    const { page } = session;
    await openFolder(session);
    let edited = 0;
    for (const [name, text] of Object.entries(files)) {
      await treeItem(session, name).click();
      await page.getByRole("tab", { name: new RegExp(name.replace(".", "\\.")), selected: true }).waitFor();
      // The tab is selected before its file has loaded: wait for its editor.
      await page.waitForFunction(() =>
        [...document.querySelectorAll("main .ProseMirror")].some((el) => el.closest("[style*='visible']")),
      );
      // The cursor goes to the end of the first top-level paragraph (the tab holds its blocks in groups)
      // that ends in plain text. The editor is told the place itself: a range set on the page races its
      // own focus handling, which puts back its old selection when it has not yet read the page's on a
      // loaded machine.
      const placed = await page.evaluate(() => {
        type Editor = {
          view: { posAtDOM(node: Node, offset: number): number; focus(): void; hasFocus(): boolean };
          state: { selection: { empty: boolean; from: number } };
          commands: { setTextSelection(position: number): boolean };
        };
        const visible = [...document.querySelectorAll<HTMLElement & { editor?: Editor }>("main .ProseMirror")].find(
          (el) => el.closest<HTMLElement>("[style*='visible']"),
        );
        const p = [...(visible?.querySelectorAll(":scope > .block-group > p") ?? [])].find(
          (el) => el.lastChild?.nodeType === Node.TEXT_NODE && /[A-Za-z.]$/.test(el.lastChild.textContent ?? ""),
        );
        if (!visible || !p) return null;
        const editor = visible.editor;
        if (!editor) throw new Error("the Markdown view's element carries no editor");
        const target = editor.view.posAtDOM(p.lastChild!, p.lastChild!.textContent!.length);
        // Focusing the view writes its selection to the page at once, so keys typed next land there.
        editor.commands.setTextSelection(target);
        editor.view.focus();
        return editor.view.hasFocus() && editor.state.selection.empty && editor.state.selection.from === target;
      });
      if (placed === null) continue;
      expect(placed, `${name}: the editor holds the cursor`).toBe(true);
      edited += 1;
      await page.keyboard.type(" " + MARKER);
      await page.getByLabel("Unsaved changes").waitFor();
      await page.keyboard.press("Control+s");
      await expect.poll(() => readFileSync(join(session!.workspace, name), "utf8").includes(MARKER)).toBe(true);
      const saved = readFileSync(join(session!.workspace, name), "utf8");
      // Soft line breaks of the edited paragraph become blanks, which show the same.
      const sameLook = (html: string) => html.replace(/\s+/g, " ");
      expect(sameLook(render(saved).replace(" " + MARKER, "")), name).toBe(sameLook(render(text)));
    }
    expect(edited, "READMEs with a paragraph to edit").toBeGreaterThan(0);
  },
);
