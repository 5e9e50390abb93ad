import { existsSync, lstatSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";

// The file-access plug-in played by the real file system of a temporary folder; the opener by one
// that takes the addresses its scope lets through and refuses the rest, as the real one does.
const seen = vi.hoisted(() => ({ opened: [] as string[], toasts: [] as string[] }));
vi.mock("../plugins", () => ({
  fs: {
    exists: async (p: string) => existsSync(p),
    stat: async (p: string) => ({ isDirectory: lstatSync(p).isDirectory() }),
  },
  opener: {
    openUrl: async (url: string) => {
      if (!/^(mailto|tel|https?):/.test(url)) throw new Error(`Not allowed to open url ${url}`);
      seen.opened.push(url);
    },
  },
}));
vi.mock("../services/toasts", () => ({
  toast: {
    error: (title: string, more?: { description?: string }) => seen.toasts.push(`${title}|${more?.description ?? ""}`),
  },
}));

import { followLink, openLinkTarget } from "./links";

const root = mkdtempSync(join(tmpdir(), "zarvo-links-"));
for (const name of ["top.md", "nb/data/report.html", "nb/other.ipynb", "nb/notes two.md"]) {
  mkdirSync(dirname(join(root, name)), { recursive: true });
  writeFileSync(join(root, name), "");
}
const notebook = join(root, "nb", "links.ipynb");

type Outcome = { tab: string } | { tree: string } | { opener: string } | { refused: string };

// The files tree shows the notebook's folder, as when the user opened that folder.
const openFolder = join(root, "nb");

async function outcome(open: typeof openLinkTarget, href: string): Promise<Outcome[]> {
  const tabs: string[] = [];
  const revealed: string[] = [];
  await open(href, notebook, {
    openFile: ({ path, name }) => tabs.push(`${name}@${path}`),
    revealFolder: (path) => path.startsWith(openFolder + "/") && revealed.push(path) > 0,
  });
  return [
    ...tabs.map((tab) => ({ tab })),
    ...revealed.map((tree) => ({ tree })),
    ...seen.opened.map((opener) => ({ opener })),
    ...seen.toasts.map((refused) => ({ refused })),
  ];
}

function forget() {
  seen.opened.length = 0;
  seen.toasts.length = 0;
}
beforeEach(forget);

const REFUSED: Outcome[] = [{ refused: "Only web, mail and relative links are allowed|" }];

// What a link in an output does, and what one written in a document does where that differs.
describe("a link of a document's content", () => {
  it.each<[string, string, Outcome[], Outcome[]?]>([
    ["a file beside the document", "data/report.html", [{ tab: `report.html@${root}/nb/data/report.html` }]],
    ["its fragment and query set aside", "other.ipynb?x=1#part", [{ tab: `other.ipynb@${root}/nb/other.ipynb` }]],
    ["an escaped name", "notes%20two.md", [{ tab: `notes two.md@${root}/nb/notes two.md` }]],
    ["out of the document's folder", "../top.md", [{ tab: `top.md@${root}/top.md` }]],
    ["an absolute path", `${root}/top.md`, [{ tab: `top.md@${root}/top.md` }]],
    ["a folder beside the document", "data", [{ tree: `${root}/nb/data` }]],
    ["a folder written with its slash", "data/", [{ tree: `${root}/nb/data` }]],
    ["a folder outside the open folder", "..", [{ refused: "Couldn't open ..|Not allowed to open url .." }]],
    ["a file that is not there", "lost.md", [{ refused: "Couldn't open lost.md|Not allowed to open url lost.md" }]],
    ["a web address", "https://example.com/a", [{ opener: "https://example.com/a" }]],
    ["a mail address", "mailto:a@example.com", [{ opener: "mailto:a@example.com" }]],
    ["a telephone number", "tel:123", [{ opener: "tel:123" }], REFUSED],
    [
      "a file address",
      "file:///etc/passwd",
      [{ refused: "Couldn't open file:///etc/passwd|Not allowed to open url file:///etc/passwd" }],
      REFUSED,
    ],
  ])("%s", async (_name, href, inOutput, written = inOutput) => {
    expect(await outcome(openLinkTarget, href)).toEqual(inOutput);
    forget();
    expect(await outcome(followLink, href)).toEqual(written);
  });
});
