// In the main window of a test build: downloads SIZE bytes through the HTTP bridge into the page,
// first as the UI does (`hostAwareFetch`, whichever way the host hands bodies over), then from the
// body URL of the UI scheme (the earlier way, still the fallback), then with the web view's own
// fetch of the same URL. Then SMALL_URL (SMALL_BYTES long) a number of times in a row, both ways.
const host = window.__NIVRA_HOST__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const deadline = Date.now() + 10000;
while (!window.__nivraE2E && Date.now() < deadline) await sleep(50);
let pieces = 0;
const drain = async (reader) => {
  let total = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return total;
    total += value.length;
    pieces += 1;
  }
};
let started = performance.now();
const total = await drain((await window.__nivraE2E.hostAwareFetch(BODY_URL, { cache: 'no-store' })).body.getReader());
const seconds = (performance.now() - started) / 1000;
const bridgePieces = pieces;

started = performance.now();
const head = await host.facility('http', 'send', { method: 'GET', url: BODY_URL, headers: [], body: null, flowControl: true });
const reader = (await fetch('/__host/http/body/' + head.id)).body.getReader();
let schemeTotal = 0;
let acked = 0;
for (;;) {
  const { value, done } = await reader.read();
  if (done) break;
  schemeTotal += value.length;
  if (schemeTotal - acked >= 1024 * 1024) {
    acked = schemeTotal;
    host.facility('http', 'ack', { id: head.id, received: schemeTotal });
  }
}
const schemeSeconds = (performance.now() - started) / 1000;
// For comparison: the web view's own fetch of the same URL (its network process, no bridge).
started = performance.now();
const directTotal = await drain((await fetch(BODY_URL, { cache: 'no-store' })).body.getReader());
const directSeconds = (performance.now() - started) / 1000;
// Small requests one after another (a catalogue read, a page's file): what each costs whole,
// through the bridge and with the web view's own fetch, which keeps its connections.
const SMALL_REQUESTS = 20;
const small = async (via, get) => {
  const times = [];
  for (let i = 0; i < SMALL_REQUESTS; i++) {
    const begun = performance.now();
    const body = await (await get(`${SMALL_URL}&via=${via}&n=${i}`)).arrayBuffer();
    if (body.byteLength !== SMALL_BYTES) throw new Error(`small body of ${body.byteLength} bytes`);
    times.push(performance.now() - begun);
  }
  return times;
};
const smallBridge = await small('bridge', (url) => window.__nivraE2E.hostAwareFetch(url, { cache: 'no-store' }));
const smallDirect = await small('direct', (url) => fetch(url, { cache: 'no-store' }));
return { transport: host.httpBody ?? 'scheme', total, seconds, pieces: bridgePieces, schemeTotal, schemeSeconds, directTotal,
  directSeconds, smallBridge, smallDirect };
