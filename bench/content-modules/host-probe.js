// Runs in the main window of a test build of the host (NIVRA_TEST_PROBE_SCRIPT): the page's own
// content-module client against the demo backend through the real HTTP bridge and host store.
// PHASE "seed" downloads the case-gallery module once (cold, stored afterwards); PHASE "stored"
// is a restarted client: a progressive read answered from the stored copy, then the background
// revalidation it starts (a new revision published before this phase is downloaded there).
// PHASE "read" is another restart that times the parts of a stored-copy read on their own.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const deadline = Date.now() + 10000;
while (!window.__nivraE2E && Date.now() < deadline) await sleep(50);
const hooks = window.__nivraE2E;
if (!hooks || typeof hooks.getContentModuleClient !== 'function') {
  throw new Error('this UI build does not expose getContentModuleClient to end-to-end probes');
}
const passThrough = (value) => value;
const result = { phase: PHASE };
if (PHASE === 'read') {
  // The parts of a read from the stored copy, without the client: the host store's answer
  // through the bridge, then parsing the record.
  const adapter = await hooks.createRuntimeAdapter();
  result.transport = window.__NIVRA_HOST__.storeText ?? 'message';
  const key = 'content-api-v1:public:public:case-gallery';
  // The parsed read the client prefers where the store offers it: stored text to parsed value
  // without the page holding the text (timed first, on a heap without the other reads' garbage).
  let started;
  let parsedRevision;
  if (typeof adapter.cache.getJson === 'function') {
    started = performance.now();
    const parsed = await adapter.cache.getJson(key);
    result.parsedReadMs = performance.now() - started;
    parsedRevision = parsed?.value?.revision;
  }
  started = performance.now();
  const text = await adapter.cache.get(key);
  result.storeReadMs = performance.now() - started;
  if (typeof text !== 'string') throw new Error('the stored case-gallery copy is missing');
  result.storedBytes = new TextEncoder().encode(text).length;
  started = performance.now();
  const value = JSON.parse(text);
  result.parseMs = performance.now() - started;
  if (result.parsedReadMs !== undefined && (parsedRevision === undefined || parsedRevision !== value.revision)) {
    throw new Error('the parsed read disagrees with parsing the stored text');
  }
  // The earlier transport, still offered by the host: the value inside a JSON reply.
  started = performance.now();
  const earlier = await window.__NIVRA_HOST__.facility('store', 'get', { path: 'nivra-desktop-cache.json', key: 'nivra.desktop:' + key });
  result.jsonReadMs = performance.now() - started;
  if (earlier.value !== text) throw new Error('the two transports disagree about the stored copy');
  // Writing it back: the adapter's write (bytes, saved in the same step) and the earlier
  // set-then-save through JSON messages.
  started = performance.now();
  await adapter.cache.set(key, text);
  result.storeWriteMs = performance.now() - started;
  started = performance.now();
  await window.__NIVRA_HOST__.facility('store', 'set', { path: 'nivra-desktop-cache.json', key: 'nivra.desktop:' + key, value: text });
  await window.__NIVRA_HOST__.facility('store', 'save', { path: 'nivra-desktop-cache.json' });
  result.jsonWriteMs = performance.now() - started;
  return result;
}
const client = await hooks.getContentModuleClient();
if (PHASE === 'seed') {
  const started = performance.now();
  const loaded = await client.load('case-gallery', passThrough);
  result.coldMs = performance.now() - started;
  result.source = loaded.source;
  result.revision = loaded.revision;
} else {
  const events = [];
  const settled = new Promise((resolve) => {
    client.subscribe((event) => {
      events.push(event.type);
      if (event.module === 'case-gallery') resolve(event);
    });
  });
  let started = performance.now();
  const loaded = await client.load('case-gallery', passThrough, { progressive: true });
  result.fromStoredMs = performance.now() - started;
  result.source = loaded.source;
  started = performance.now();
  const event = await Promise.race([settled, sleep(120000).then(() => ({ type: 'timeout' }))]);
  result.revalidationMs = performance.now() - started;
  result.revalidation = event.type;
  result.revision = event.revision ?? null;
  result.events = events;
}
return result;
