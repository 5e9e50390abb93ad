// Writes Node's answers for every [input, base] pair of corpus.json to ../fixtures/node_url.json.
// Run with Node 20 when the corpus changes: node tests/url/oracle/make_fixture.mjs
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const corpus = JSON.parse(readFileSync(join(here, 'corpus.json'), 'utf8'));
const answers = corpus.map(([input, base]) => {
  let href = null;
  try {
    href = (base === null ? new URL(input) : new URL(input, base)).href;
  } catch {
    href = null;
  }
  return { input, base, href };
});
mkdirSync(join(here, '..', 'fixtures'), { recursive: true });
writeFileSync(join(here, '..', 'fixtures', 'node_url.json'),
  JSON.stringify({ node: process.version, cases: answers }, null, 1) + '\n');
