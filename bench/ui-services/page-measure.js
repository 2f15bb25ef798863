// Runs in a page of a test build (the real host's main window, or the browser preview in
// Chromium): the same measurements as services-bench.mjs, with the page's own engine.
// CATALOGUE_URL, URLS_URL and ROUNDS are filled in by the runner.
const { hostAwareFetch, readResponseText, trustedResourceHref, trustedResourceUrl } = window.__nivraE2E;
const MiB = 1024 * 1024;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const chunked = (bytes) => {
  let offset = 0;
  return new Response(
    new ReadableStream({
      pull(controller) {
        if (offset >= bytes.byteLength) return controller.close();
        controller.enqueue(bytes.subarray(offset, offset + 64 * 1024));
        offset += 64 * 1024;
      },
    }),
  );
};

const urls = await (await hostAwareFetch(URLS_URL)).json();
const checkRates = [];
const hrefRates = [];
const parseOnlyRates = [];
// One loop per function, so each call site sees one callee, as in a decoder.
const admittedAll = (admitted) => {
  if (admitted !== urls.length) throw new Error(`only ${admitted} of ${urls.length} gallery URLs were admitted`);
};
for (let round = 0; round < ROUNDS; round += 1) {
  let started = performance.now();
  let admitted = 0;
  for (const url of urls) if (trustedResourceUrl(url, 'case-gallery-image')) admitted += 1;
  checkRates.push(urls.length / ((performance.now() - started) / 1000));
  admittedAll(admitted);
  started = performance.now();
  admitted = 0;
  for (const url of urls) if (trustedResourceHref(url, 'case-gallery-image')) admitted += 1;
  hrefRates.push(urls.length / ((performance.now() - started) / 1000));
  admittedAll(admitted);
  started = performance.now();
  for (const url of urls) new URL(url.trim());
  parseOnlyRates.push(urls.length / ((performance.now() - started) / 1000));
}

const networkRates = [];
const readRates = [];
const parseRates = [];
let size = 0;
let itemCount = 0;
for (let round = 0; round < ROUNDS; round += 1) {
  // Over the network: through the host's HTTP bridge inside the host, the page's fetch elsewhere.
  let started = performance.now();
  const text = await readResponseText(await hostAwareFetch(CATALOGUE_URL, { cache: 'no-store' }), 64 * MiB);
  const seconds = (performance.now() - started) / 1000;
  const bytes = new TextEncoder().encode(text);
  size = bytes.byteLength;
  networkRates.push(size / MiB / seconds);
  // From memory in 64 KiB chunks: the decoding alone.
  started = performance.now();
  const decoded = await readResponseText(chunked(bytes), 64 * MiB);
  readRates.push(size / MiB / ((performance.now() - started) / 1000));
  started = performance.now();
  const parsed = JSON.parse(decoded);
  parseRates.push(size / MiB / ((performance.now() - started) / 1000));
  itemCount = parsed.items.length;
}
return {
  userAgent: navigator.userAgent,
  urlCount: urls.length,
  checksPerSecond: median(checkRates),
  hrefChecksPerSecond: median(hrefRates),
  parsesPerSecond: median(parseOnlyRates),
  size,
  itemCount,
  networkReadMiBps: median(networkRates),
  readMiBps: median(readRates),
  parseMiBps: median(parseRates),
};
