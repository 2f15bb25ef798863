// Host facilities from inside the real page: HTTP bridge with streamed bodies and its
// allow-list, the key-value store, the link-click opener script, app info and window queries.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../lib/host.mjs';
import { demoProfile as profile, startHttpsStub } from '../lib/cdn-stub.mjs';

const CDN = profile.origins.contentCdn;
const requests = [];
let slowClosedEarly = false;
let server;

before(async () => {
  server = await startHttpsStub(CDN, (req, res) => {
      requests.push(req.url);
      if (req.url === '/nivra/app-content/hello.json') {
        res.writeHead(200, { 'Content-Type': 'application/json', 'X-Echo': req.headers['x-probe'] ?? '' });
        res.end('{"hello":"你好"}');
      } else if (req.url === '/nivra/app-content/slow') {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        const chunk = Buffer.alloc(16 * 1024, 7);
        let sent = 0;
        const timer = setInterval(() => {
          sent += chunk.length;
          res.write(chunk);
          if (sent > 64 * 1024 * 1024) { clearInterval(timer); res.end(); }
        }, 5);
        res.on('close', () => {
          if (sent <= 64 * 1024 * 1024) slowClosedEarly = true;
          clearInterval(timer);
        });
      } else if (req.url === '/nivra/app-content/cut') {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': '100000' });
        res.write(Buffer.alloc(1000, 1));
        setTimeout(() => res.destroy(), 100);
      } else {
        res.writeHead(404);
        res.end();
      }
  });
});
after(() => server?.close());

test('facilities work from the page and keep to their allow-lists', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'nivra-facilities-'));
  const probe = join(dir, 'probe.js');
  const openerLog = join(dir, 'opened.txt');
  writeFileSync(probe, readFileSync(join(import.meta.dirname, 'facilities-probe.js'), 'utf8')
    .replace('CDN_ORIGIN', JSON.stringify(CDN))
    .replace('MAKER_ORIGIN', JSON.stringify(profile.origins.makerSite)));
  const host = startHost({ probeScript: probe, env: { NIVRA_TEST_OPENER_LOG: openerLog } });
  try {
    const r = await host.waitFor(() => host.probeResult(), 'the facilities probe', 30000);
    assert.deepEqual(r.head, { status: 200, statusText: 'OK', url: `${CDN}/nivra/app-content/hello.json`, echo: 'e2e' });
    assert.equal(r.body, '{"hello":"你好"}');
    assert.deepEqual(r.bodyAgain, { ok: true, value: 404 }, 'a body can be read once');
    assert.ok(r.slowReceived >= 64 * 1024);
    await host.waitFor(() => slowClosedEarly, 'the cancelled transfer to close its connection', 5000);
    assert.equal(r.cut.ok, false, `a truncated body was reported as complete: ${JSON.stringify(r.cut)}`);
    assert.deepEqual(r.refused, { ok: false, error: 'HTTP request refused: the URL is not on the allow-list' });
    assert.ok(!requests.some((u) => u.includes('/videos/brand/')), 'the refused URL reached the server');

    assert.deepEqual(r.store.get, { exists: true, value: { n: 42 } });
    assert.deepEqual(r.store.keys.sort(), ['answer', 'seeded']);
    assert.equal(r.store.escape.ok, false);

    assert.equal(r.stillOnUi, 'nivra:');
    const opened = existsSync(openerLog) ? readFileSync(openerLog, 'utf8').trim().split('\n') : [];
    assert.deepEqual(opened, [`${profile.origins.makerSite}/about`]);
    assert.match(host.stderr, /the URL opener refused a URL outside its allow-list/);

    assert.equal(r.version, profile.identity.version);
    assert.equal(r.window.maximized, true);
    assert.ok(r.window.size.width >= 1024 && r.window.size.height >= 640, JSON.stringify(r.window.size));
    assert.equal(r.window.scale, 1);
    assert.ok(r.window.monitors >= 1);
    assert.deepEqual(r.unknown, { ok: false, error: 'unknown facility operation window.explode' });
  } finally {
    await host.stop();
  }
});
