// Runs in the main window of a test build: the UI's own services against the real bridge.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const deadline = Date.now() + 10000;
while (!window.__nivraE2E && Date.now() < deadline) await sleep(50);
const { hostAwareFetch, createRuntimeAdapter } = window.__nivraE2E;
const result = {};
const adapter = await createRuntimeAdapter();
result.kind = adapter.kind;
if (PHASE === 'write') {
  const response = await hostAwareFetch(new URL(CDN_ORIGIN + '/nivra/app-content/hello.json?x=1'));
  result.fetch = { status: response.status, ok: response.ok, url: response.url,
    type: response.headers.get('content-type'), body: await response.json() };
  try {
    await hostAwareFetch(CDN_ORIGIN + '/nivra/videos/brand/x.mp4');
    result.refused = 'fetched';
  } catch (error) {
    result.refused = String(error.message);
  }
  await adapter.cache.set('e2e-key', 'kept across restarts');
}
result.cached = await adapter.cache.get('e2e-key');
return result;
