// Runs inside the main window of a test build (body of an async function): exercises the
// host facilities from the page and returns what it saw.
const host = window.__NIVRA_HOST__;
const CDN = CDN_ORIGIN;
const MAKER = MAKER_ORIGIN;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error.message) }));
const result = {};

const head = await host.facility('http', 'send', {
  method: 'GET', url: CDN + '/nivra/app-content/hello.json', headers: [['X-Probe', 'e2e']], body: null,
});
result.head = { status: head.status, statusText: head.statusText, url: head.url,
  echo: (head.headers.find(([k]) => k.toLowerCase() === 'x-echo') || [])[1] };
const bodyResponse = await fetch('/__host/http/body/' + head.id);
result.body = await bodyResponse.text();
result.bodyAgain = (await settle(fetch('/__host/http/body/' + head.id).then((r) => r.status)));

// A long streamed body: read a little, then cancel the reader.
const slow = await host.facility('http', 'send', { method: 'GET', url: CDN + '/nivra/app-content/slow', headers: [], body: null });
const reader = (await fetch('/__host/http/body/' + slow.id)).body.getReader();
let received = 0;
while (received < 64 * 1024) {
  const { value, done } = await reader.read();
  if (done) break;
  received += value.length;
}
await reader.cancel();
result.slowReceived = received;

// A body cut short by the server ends in an error, not a short success.
const cut = await host.facility('http', 'send', { method: 'GET', url: CDN + '/nivra/app-content/cut', headers: [], body: null });
result.cut = await settle(fetch('/__host/http/body/' + cut.id).then((r) => r.arrayBuffer()).then((b) => b.byteLength));

result.refused = await settle(host.facility('http', 'send', { method: 'GET', url: CDN + '/nivra/videos/brand/x/master.mp4', headers: [], body: null }));

// Store.
await host.facility('store', 'load', { path: 'e2e-store.json', defaults: { seeded: true }, autoSave: false });
await host.facility('store', 'set', { path: 'e2e-store.json', key: 'answer', value: { n: 42 } });
await host.facility('store', 'save', { path: 'e2e-store.json' });
result.store = {
  get: await host.facility('store', 'get', { path: 'e2e-store.json', key: 'answer' }),
  keys: await host.facility('store', 'keys', { path: 'e2e-store.json' }),
  escape: await settle(host.facility('store', 'load', { path: '../escape.json' })),
};

// Link clicks meant for a new window go to the opener.
for (const href of ['mailto:sales@nivra.example', MAKER + '/about']) {
  const a = document.createElement('a');
  a.href = href;
  a.target = '_blank';
  a.textContent = href;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
await sleep(500);
result.stillOnUi = location.protocol;

result.version = await host.facility('app', 'version');
result.window = {
  maximized: await host.facility('window', 'is-maximized'),
  size: await host.facility('window', 'inner-size'),
  scale: await host.facility('window', 'scale-factor'),
  monitors: (await host.facility('window', 'available-monitors')).length,
};
result.unknown = await settle(host.facility('window', 'explode'));
return result;
