// Runs in the main window of a test build: one video saved through the UI's video service; the
// save dialog is answered by the test hook. Reports the time from the call to its result.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const deadline = Date.now() + 15000;
while (!window.__nivraE2E && Date.now() < deadline) await sleep(50);
const downloads = await window.__nivraE2E.loadDownloads();
let events = 0;
let last = null;
const started = performance.now();
const result = await downloads
  .downloadVideo({ url: VIDEO_URL, title: 'bench', onProgress: (p) => { events += 1; last = p; } })
  .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error.message) }));
return { ...result, seconds: (performance.now() - started) / 1000, events, last };
