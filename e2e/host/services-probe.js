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

  // Bodies through the bridge: how they are handed over, one larger than the largest piece the
  // host hands out at once, one whose pieces split a character, one cancelled while it streams.
  result.httpBody = window.__NIVRA_HOST__.httpBody;
  const large = new Uint8Array(await (await hostAwareFetch(CDN_ORIGIN + '/nivra/app-content/large.bin')).arrayBuffer());
  let sum = 0;
  for (let i = 0; i < large.length; i += 1) sum = (sum * 31 + large[i]) >>> 0;
  result.large = { length: large.length, sum };
  const split = (await hostAwareFetch(CDN_ORIGIN + '/nivra/app-content/split.txt')).body.getReader();
  const pieces = [];
  for (let read = await split.read(); !read.done; read = await split.read()) pieces.push(read.value);
  result.split = { pieces: pieces.length, firstEndsInside: pieces[0]?.at(-1) === 0xe4,
    text: new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(await new Blob(pieces).arrayBuffer())) };
  const endless = (await hostAwareFetch(CDN_ORIGIN + '/nivra/app-content/endless')).body.getReader();
  result.endlessFirst = (await endless.read()).value.byteLength;
  await endless.cancel();
}
result.cached = await adapter.cache.get('e2e-key');
return result;
