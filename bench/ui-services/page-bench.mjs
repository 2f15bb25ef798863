// UI services benchmark in real page engines: the real host's main window (WebKitGTK, bodies
// through the HTTP bridge) and the browser preview in headless Chromium (the page's own fetch).
// A loopback stand-in of the content CDN serves 100,000 gallery URLs and a ~40 MiB catalogue;
// page-measure.js runs in each page through the test-build hooks. Prints, per engine,
// trustedResourceUrl and trustedResourceHref calls/s, readResponseText and JSON.parse MiB/s, and the cost of the URL
// checks (two per item) relative to decoding the catalogue (goal: under 5 %).
// Needs a test build (scripts/build.sh test) and the demo certificate; run from the repository
// root: e2e/lib/display.sh node bench/ui-services/page-bench.mjs [--rounds N] [--only host|chromium]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { hostBinary, startHost } from '../../e2e/lib/host.mjs';
import { demoProfile, startHttpsStub } from '../../e2e/lib/cdn-stub.mjs';
import { catalogueDocument, galleryUrls } from './catalogue.mjs';

const { values: options } = parseArgs({ options: { rounds: { type: 'string', default: '3' }, only: { type: 'string' } } });
const rounds = Math.max(1, Number.parseInt(options.rounds, 10) || 3);
const MiB = 1024 * 1024;
const CDN = demoProfile.origins.contentCdn;
const CATALOGUE_URL = `${CDN}/nivra/app-content/bench/catalogue.json`;
const URLS_URL = `${CDN}/nivra/app-content/bench/gallery-urls.json`;

const catalogue = Buffer.from(catalogueDocument(CDN, 40 * MiB).text);
const urlList = Buffer.from(JSON.stringify(galleryUrls(CDN, 100_000)));
const server = await startHttpsStub(CDN, (req, res) => {
  const path = new URL(req.url, CDN).pathname;
  const body = path.endsWith('/catalogue.json') ? catalogue : path.endsWith('/gallery-urls.json') ? urlList : null;
  res.writeHead(body ? 200 : 404, {
    'Content-Type': 'application/json',
    'Content-Length': String(body?.byteLength ?? 0),
    'Access-Control-Allow-Origin': '*',
    'Cache-Control': 'no-store',
  });
  res.end(body ?? undefined);
});

const measureBody = readFileSync(join(import.meta.dirname, 'page-measure.js'), 'utf8')
  .replaceAll('CATALOGUE_URL', JSON.stringify(CATALOGUE_URL))
  .replaceAll('URLS_URL', JSON.stringify(URLS_URL))
  .replaceAll('ROUNDS', String(rounds));

async function inHost() {
  const host = startHost({ steps: true });
  try {
    return await host.step(measureBody, 'the page measurement', 10 * 60 * 1000);
  } finally {
    await host.stop();
  }
}

async function inChromium() {
  const { launchChromium } = await import('../../e2e/lib/chromium.mjs');
  const { startPreviewServer } = await import('../../e2e/lib/preview-server.mjs');
  const preview = await startPreviewServer({ root: join(hostBinary, '..', '..', 'ui-dist') });
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.goto(`${preview.origin}/`);
    await page.waitForFunction(() => window.__nivraE2E !== undefined);
    return await page.evaluate(`(async () => {\n${measureBody}\n})()`);
  } finally {
    await browser.close();
    await preview.stop();
  }
}

function report(engine, r) {
  const decodeSeconds = r.size / MiB / r.readMiBps + r.size / MiB / r.parseMiBps;
  const checkSeconds = (2 * r.itemCount) / r.checksPerSecond;
  const hrefSeconds = (2 * r.itemCount) / r.hrefChecksPerSecond;
  console.log(`${engine}: ${r.userAgent}`);
  console.log(`  trustedResourceUrl        ${Math.round(r.checksPerSecond).toLocaleString('en-US')} calls/s over ${r.urlCount.toLocaleString('en-US')} gallery URLs`);
  console.log(`  trustedResourceHref       ${Math.round(r.hrefChecksPerSecond).toLocaleString('en-US')} calls/s (the text form catalogue decoders use)`);
  console.log(`  new URL() alone           ${Math.round(r.parsesPerSecond).toLocaleString('en-US')} calls/s`);
  console.log(`  catalogue                 ${(r.size / MiB).toFixed(1)} MiB, ${r.itemCount.toLocaleString('en-US')} items`);
  console.log(`  fetch + readResponseText  ${r.networkReadMiBps.toFixed(0)} MiB/s (over loopback HTTPS)`);
  console.log(`  readResponseText          ${r.readMiBps.toFixed(0)} MiB/s (from memory, 64 KiB chunks)`);
  console.log(`  JSON.parse                ${r.parseMiBps.toFixed(0)} MiB/s`);
  console.log(`  decode (read + parse)     ${(decodeSeconds * 1000).toFixed(0)} ms`);
  console.log(`  URL checks of every item  ${(checkSeconds * 1000).toFixed(0)} ms = ${((checkSeconds / decodeSeconds) * 100).toFixed(1)} % of decoding with URL objects`);
  console.log(`                            ${(hrefSeconds * 1000).toFixed(0)} ms = ${((hrefSeconds / decodeSeconds) * 100).toFixed(1)} % of decoding with the text form (goal: under 5 %)`);
}

try {
  console.log(`UI services in page engines (median of ${rounds} rounds)`);
  if (options.only !== 'chromium') report('real host (WebKitGTK)', await inHost());
  if (options.only !== 'host') report('browser preview (Chromium)', await inChromium());
} finally {
  server.close();
}
