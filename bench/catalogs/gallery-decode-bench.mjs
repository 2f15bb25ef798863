// Decoding the case-gallery catalogue in the real host, next to the engine's own JSON.parse of
// the same text. The catalogue (by default the demo content generator's --scale output) is served
// by the demo backend and read once through the HTTP bridge; then each round parses the text and
// decodes the parsed value with the showroom's decoder (shape checks, tree checks and the
// trusted-URL check of every picture URL). Goal: decoding costs at most as much as the parse.
//
// Needs a test build (build/test or NIVRA_HOST_BUILD) and a display; takes the demo ports, so run
// it under the end-to-end lock:
//   node tools/demo-content/generate.mjs --scale 44000
//   e2e/lib/display.sh node bench/catalogs/gallery-decode-bench.mjs [--content DIR] [--rounds N]
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, repoRoot } from '../../e2e/lib/host.mjs';
import { startDemoServer } from '../../e2e/lib/demo-server.mjs';
import { waitInPage } from '../../e2e/lib/signin.mjs';

const argument = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? process.argv[index + 1] : fallback;
};
const content = argument('--content', 'build/demo-content-scale');
const rounds = Number(argument('--rounds', '7'));
const file = join(repoRoot, content, 'cdn/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseGalleryCatalog.json');
const bytes = statSync(file).size;
const { origins } = JSON.parse(readFileSync(join(repoRoot, 'config/profiles/demo.json'), 'utf8'));
const catalogUrl = `${origins.contentCdn}/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseGalleryCatalog.json`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startDemoServer({ content });
const host = startHost({ steps: true });
try {
  const result = await host.step(
    `${waitInPage('window.__nivraE2E')}
    const e2e = window.__nivraE2E;
    const { decodeCaseGalleryCatalog } = await e2e.loadCaseGalleryDecoder();
    const response = await e2e.hostAwareFetch(${JSON.stringify(catalogUrl)});
    const text = await e2e.readResponseText(response, 256 * 1024 * 1024);
    const parse = [], decode = [];
    let items = 0;
    for (let round = 0; round < ${rounds}; round += 1) {
      let started = performance.now();
      const value = JSON.parse(text);
      parse.push(performance.now() - started);
      started = performance.now();
      items = decodeCaseGalleryCatalog(value).items.length;
      decode.push(performance.now() - started);
    }
    return { items, characters: text.length, parse, decode };`,
    'parsing and decoding the catalogue',
    600_000,
  );
  const parseMs = median(result.parse);
  const decodeMs = median(result.decode);
  const round = (value) => Math.round(value);
  console.log(`case-gallery catalogue: ${result.items} items, ${(bytes / 1024 / 1024).toFixed(1)} MiB, ${rounds} rounds (medians)`);
  console.log(`JSON.parse            ${round(parseMs)} ms   (rounds: ${result.parse.map(round).join(' / ')})`);
  console.log(`decode (after parse)  ${round(decodeMs)} ms   (rounds: ${result.decode.map(round).join(' / ')})`);
  console.log(`decode / parse        ${(decodeMs / parseMs).toFixed(2)}   (goal: at most 1.00)`);
} finally {
  await host.stop();
  await server.stop();
}
