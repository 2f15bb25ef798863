// In the main window of a test build: downloads SIZE bytes through the HTTP bridge into the page.
const host = window.__NIVRA_HOST__;
const started = performance.now();
const head = await host.facility('http', 'send', { method: 'GET', url: BODY_URL, headers: [], body: null, flowControl: true });
const reader = (await fetch('/__host/http/body/' + head.id)).body.getReader();
let total = 0;
let acked = 0;
for (;;) {
  const { value, done } = await reader.read();
  if (done) break;
  total += value.length;
  if (total - acked >= 1024 * 1024) {
    acked = total;
    host.facility('http', 'ack', { id: head.id, received: total });
  }
}
const bridgeSeconds = (performance.now() - started) / 1000;
// For comparison: the web view's own fetch of the same URL (its network process, no bridge).
const directStarted = performance.now();
const direct = (await fetch(BODY_URL, { cache: 'no-store' })).body.getReader();
let directTotal = 0;
for (;;) {
  const { value, done } = await direct.read();
  if (done) break;
  directTotal += value.length;
}
return { total, seconds: bridgeSeconds, directTotal, directSeconds: (performance.now() - directStarted) / 1000 };
