// UI services benchmark: the cost of the trusted-URL check next to the cost of decoding a gallery
// catalogue. Prints
//   - trustedResourceUrl calls per second over 100,000 generated gallery image URLs;
//   - readResponseText and JSON.parse throughput (MB/s) on a catalogue-like document of ~40 MiB;
//   - the cost of the URL checks (two per gallery item) relative to decoding that catalogue
//     (reading and parsing; goal: under 5 %), with bare URL parsing as the floor for reference.
// The UI modules are loaded through Vite, so the build profile (NIVRA_PROFILE, default "demo")
// decides the CDN origin exactly as in a build.
// Run from the repository root: node bench/ui-services/services-bench.mjs [rounds]
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { createServer } from 'vite';
import { catalogueDocument, galleryUrls, median } from './catalogue.mjs';

const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const rounds = Math.max(1, Number.parseInt(process.argv[2] ?? '5', 10) || 5);
const URL_COUNT = 100_000;
const CATALOGUE_BYTES = 40 * 1024 * 1024;
const MiB = 1024 * 1024;

/** A response streaming `bytes` in chunks of 64 KiB, the way a network body arrives. */
function streamedResponse(bytes) {
  let offset = 0;
  const body = new ReadableStream({
    pull(controller) {
      if (offset >= bytes.byteLength) {
        controller.close();
        return;
      }
      controller.enqueue(bytes.subarray(offset, offset + 64 * 1024));
      offset += 64 * 1024;
    },
  });
  return new Response(body, { headers: { 'Content-Type': 'application/json' } });
}

const server = await createServer({
  root: repositoryRoot,
  configFile: join(repositoryRoot, 'vite.config.ts'),
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
  logLevel: 'error',
});

try {
  const policy = await server.ssrLoadModule('/src/services/trustedUrls.ts');
  const http = await server.ssrLoadModule('/src/services/http.ts');
  const origin = policy.NIVRA_STATIC_ORIGIN;

  // Trusted-URL checks.
  const urls = galleryUrls(origin, URL_COUNT);
  let admitted = 0;
  for (const url of urls.slice(0, 5_000)) if (policy.trustedResourceUrl(url, 'case-gallery-image')) admitted += 1;
  if (admitted !== 5_000) throw new Error(`the generated URLs should all be admitted, ${admitted} of 5000 were`);
  const checkRates = [];
  for (let round = 0; round < rounds; round += 1) {
    const started = performance.now();
    for (const url of urls) policy.trustedResourceUrl(url, 'case-gallery-image');
    checkRates.push(URL_COUNT / ((performance.now() - started) / 1000));
  }
  const callsPerSecond = median(checkRates);
  const hrefRates = [];
  for (let round = 0; round < rounds; round += 1) {
    const started = performance.now();
    for (const url of urls) policy.trustedResourceHref(url, 'case-gallery-image');
    hrefRates.push(URL_COUNT / ((performance.now() - started) / 1000));
  }
  const hrefCallsPerSecond = median(hrefRates);
  // The floor: parsing alone, which every check needs.
  const parseOnlyRates = [];
  for (let round = 0; round < rounds; round += 1) {
    const started = performance.now();
    for (const url of urls) new URL(url.trim());
    parseOnlyRates.push(URL_COUNT / ((performance.now() - started) / 1000));
  }

  // Decoding a catalogue.
  const { text, itemCount } = catalogueDocument(origin, CATALOGUE_BYTES);
  const bytes = new TextEncoder().encode(text);
  const readRates = [];
  const parseRates = [];
  for (let round = 0; round < rounds; round += 1) {
    let started = performance.now();
    const decoded = await http.readResponseText(streamedResponse(bytes), bytes.byteLength);
    readRates.push(bytes.byteLength / MiB / ((performance.now() - started) / 1000));
    started = performance.now();
    const parsed = JSON.parse(decoded);
    parseRates.push(bytes.byteLength / MiB / ((performance.now() - started) / 1000));
    if (parsed.items.length !== itemCount) throw new Error('the catalogue did not decode completely');
  }
  const readMBps = median(readRates);
  const parseMBps = median(parseRates);

  const decodeSeconds = bytes.byteLength / MiB / readMBps + bytes.byteLength / MiB / parseMBps;
  const checkSeconds = (2 * itemCount) / callsPerSecond;
  const share = (checkSeconds / decodeSeconds) * 100;
  const hrefSeconds = (2 * itemCount) / hrefCallsPerSecond;

  const profile = process.env.NIVRA_PROFILE?.trim() || 'demo';
  console.log(`UI services benchmark (Node ${process.version}, profile ${profile}, median of ${rounds} rounds)`);
  console.log(`trustedResourceUrl            ${Math.round(callsPerSecond).toLocaleString('en-US')} calls/s over ${URL_COUNT.toLocaleString('en-US')} gallery URLs`);
  console.log(`trustedResourceHref           ${Math.round(hrefCallsPerSecond).toLocaleString('en-US')} calls/s (the text form catalogue decoders use)`);
  console.log(`new URL() alone               ${Math.round(median(parseOnlyRates)).toLocaleString('en-US')} calls/s`);
  console.log(`catalogue                     ${(bytes.byteLength / MiB).toFixed(1)} MiB, ${itemCount.toLocaleString('en-US')} items, ${(2 * itemCount).toLocaleString('en-US')} URLs`);
  console.log(`readResponseText (64 KiB chunks) ${readMBps.toFixed(0)} MiB/s`);
  console.log(`JSON.parse                    ${parseMBps.toFixed(0)} MiB/s`);
  console.log(`decode (read + parse)         ${(decodeSeconds * 1000).toFixed(0)} ms`);
  console.log(`URL checks of every item      ${(checkSeconds * 1000).toFixed(0)} ms`);
  console.log(`URL checks / decoding         ${share.toFixed(1)} % with URL objects, ${((hrefSeconds / decodeSeconds) * 100).toFixed(1)} % with the text form (goal: under 5 %)`);
} finally {
  await server.close();
}
