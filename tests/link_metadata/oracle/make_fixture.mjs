// Records what a browser with scripting enabled finds in each page of ../pages: parse5 builds
// the tree, and the link-card rules are applied to its elements in start-tag order. The answers
// go to ../fixtures/extraction.json. Run after `npm ci` here when a page changes:
//   node tests/link_metadata/oracle/make_fixture.mjs
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'parse5';

const here = dirname(fileURLToPath(import.meta.url));
const pagesDir = join(here, '..', 'pages');
const defaultBase = 'https://example.com:8443/blog/post?id=1#top';
const bases = {
  'image_relative.html': 'http://127.0.0.2:8080/a/b/page.html',
  'no_icon.html': 'http://user:pw@127.0.0.1:9/path/x?q#f',
  'empty.html': 'http://example.org',
};

const whiteSpace = /^\p{White_Space}+|\p{White_Space}+$/gu;
const trim = (s) => s.replace(whiteSpace, '');
const asciiLower = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
const HTML_NS = 'http://www.w3.org/1999/xhtml';

function elementsInStartTagOrder(document) {
  const out = [];
  const walk = (node) => {
    for (const child of node.childNodes ?? []) {
      if (child.tagName !== undefined) out.push(child);
      walk(child);
      if (child.tagName === 'template' && child.content) walk(child.content);
    }
  };
  walk(document);
  const start = (e) => e.sourceCodeLocation?.startOffset ?? -1;
  return out.map((e, i) => [e, i]).sort((a, b) => start(a[0]) - start(b[0]) || a[1] - b[1])
    .map(([e]) => e);
}

const attr = (e, name) => e.attrs.find((a) => a.name === name)?.value;

function textOf(node) {
  let s = '';
  for (const child of node.childNodes ?? []) {
    if (child.nodeName === '#text') s += child.value;
    else s += textOf(child);
  }
  return s;
}

function resolve(base, reference) {
  const t = trim(reference);
  if (t === '') return null;
  try { return new URL(t, base).href; } catch { return null; }
}

function extract(html, base) {
  const elements = elementsInStartTagOrder(parse(html, { scriptingEnabled: true, sourceCodeLocationInfo: true }));
  const contentOf = (e) => {
    if (!e) return null;
    const v = attr(e, 'content');
    if (v === undefined) return null;
    const t = trim(v);
    return t === '' ? null : t;
  };
  const meta = (key) => contentOf(elements.find((e) => e.tagName === 'meta' &&
    (attr(e, 'property') === key || attr(e, 'name') === key)));

  let title = meta('og:title') ?? meta('twitter:title');
  if (title === null) {
    const t = elements.find((e) => e.tagName === 'title');
    if (t) { const s = trim(textOf(t)); title = s === '' ? null : s; }
  }
  const description = meta('og:description') ?? meta('twitter:description') ??
    contentOf(elements.find((e) => e.tagName === 'meta' && attr(e, 'name') === 'description'));
  const imageRef = meta('og:image') ?? meta('twitter:image');
  const image = imageRef === null ? null : resolve(base, imageRef);

  const iconRels = ['icon', 'shortcut icon', 'apple-touch-icon'];
  const candidate = elements.find((e) => e.tagName === 'link' && attr(e, 'href') !== undefined &&
    attr(e, 'rel') !== undefined &&
    iconRels.includes(e.namespaceURI === HTML_NS ? asciiLower(attr(e, 'rel')) : attr(e, 'rel')));
  let icon = candidate ? resolve(base, attr(candidate, 'href')) : null;
  if (icon === null) icon = new URL('/favicon.ico', base).href;
  return { title, description, image, icon };
}

const cases = readdirSync(pagesDir).sort().map((file) => {
  const base = bases[file] ?? defaultBase;
  const html = readFileSync(join(pagesDir, file), 'utf8');
  return { page: file, base, expected: extract(html, base) };
});
mkdirSync(join(here, '..', 'fixtures'), { recursive: true });
writeFileSync(join(here, '..', 'fixtures', 'extraction.json'), JSON.stringify(cases, null, 1) + '\n');
