// The content-module client inside the real host against the demo backend: a module published
// anew while the client runs is picked up, a withdrawn module is never shown again, and a
// private document downloads through an authorized ticket that is good for one download only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, repoRoot } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { demoProfile } from '../lib/cdn-stub.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const privateAsset = JSON.parse(readFileSync(join(repoRoot, 'build/demo-content/private/assets.json'), 'utf8')).assets
  .find((a) => a.contentType === 'application/pdf');
const hooks = `${waitInPage('window.__nivraE2E')} const e2e = window.__nivraE2E; const same = (d) => d;`;
const attempt = (expression) => `try { const r = await ${expression};
  return { ok: true, source: r.source, revision: r.revision ?? null }; }
  catch (error) { return { ok: false, name: error.name, message: error.message, code: error.code ?? null }; }`;

let server;
before(async () => {
  server = await startDemoServer();
});
after(async () => server?.stop());

test('published, withdrawn and private content in the real host', async () => {
  const host = startHost({ steps: true });
  try {
    const session = await signIn(host, server, '13800000001');
    assert.equal(session.signedIn, true, JSON.stringify(session));

    const first = await host.step(`${hooks} ${attempt("e2e.loadContentModule('products', same)")}`, 'the first load');
    // The home page shown after sign-in may already have loaded the products module.
    assert.equal(first.ok, true, JSON.stringify(first));
    assert.ok(['network', 'cache'].includes(first.source), JSON.stringify(first));

    assert.equal((await server.admin('/admin/content/modules/products/publish', { scope: 'public' })).status, 200);
    const updated = await host.step(`${hooks} ${attempt("e2e.loadContentModule('products', same, { forceRefresh: true })")}`,
      'loading the new revision');
    assert.equal(updated.ok, true, JSON.stringify(updated));
    assert.notEqual(String(updated.revision), String(first.revision), 'the new revision was not loaded');

    assert.equal((await server.admin('/admin/content/modules/products/withdraw', { scope: 'public' })).status, 200);
    const withdrawn = await host.step(`${hooks} ${attempt("e2e.loadContentModule('products', same, { forceRefresh: true })")}`,
      'loading a withdrawn module');
    assert.equal(withdrawn.ok, false, 'a withdrawn module was still delivered');
    const again = await host.step(`${hooks} ${attempt("e2e.loadContentModule('products', same)")}`, 'reading it again');
    assert.equal(again.ok, false, 'a withdrawn module came back from the cache');

    const pdf = await host.step(`${hooks}
      const blob = await e2e.fetchPrivateContentAsset(${JSON.stringify(privateAsset.id)}, 'application/pdf', 32 * 1024 * 1024);
      const head = new TextDecoder().decode(new Uint8Array(await blob.slice(0, 5).arrayBuffer()));
      return { size: blob.size, head };`, 'the private document');
    assert.equal(pdf.head, '%PDF-');
    assert.ok(pdf.size > 1000);
    assert.match(server.output, /content\/assets\/[^ ]+\/download/, 'the download did not go through the ticket route');

    // A ticket is good for one download: the same ticketed URL fetched again through the host's
    // transport is refused.
    const reuse = await host.step(`${hooks}
      const record = JSON.parse(localStorage.getItem('nivra.desktop.app-session'));
      const api = ${JSON.stringify(demoProfile.origins.appApi)} + '/app/v1/nivra/content/assets/' + ${JSON.stringify(privateAsset.id)};
      const authorized = await e2e.hostAwareFetch(api + '/authorize', {
        method: 'POST', headers: { Authorization: 'Bearer ' + record.accessToken, Accept: 'application/json' } });
      const { url } = await authorized.json();
      const once = await e2e.hostAwareFetch(url);
      const head = new TextDecoder().decode(new Uint8Array(await once.arrayBuffer()).slice(0, 5));
      const twice = await e2e.hostAwareFetch(url);
      const refusal = await twice.json().catch(() => null);
      return { authorized: authorized.status, once: once.status, head, twice: twice.status, code: refusal?.error?.code ?? refusal?.code ?? null };`,
    'fetching one ticket twice');
    assert.deepEqual(reuse, { authorized: 200, once: 200, head: '%PDF-', twice: 403, code: 'ticket_used' });
  } finally {
    await host.stop();
  }
});
