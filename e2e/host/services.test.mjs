// The UI's runtime services inside the real host: hostAwareFetch goes through the HTTP
// bridge, and the host store cache keeps its entries across a restart of the client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../lib/host.mjs';
import { demoProfile, startHttpsStub } from '../lib/cdn-stub.mjs';

const CDN = demoProfile.origins.contentCdn;
// A body of 9 MiB and a bit (more than the largest piece the host hands out at once), its
// bytes a pattern the page sums up.
const LARGE = Buffer.alloc(9 * 1024 * 1024 + 4321);
for (let i = 0; i < LARGE.length; i += 1) LARGE[i] = (i * 7 + (i >> 13)) & 0xff;
let largeSum = 0;
for (const byte of LARGE) largeSum = (largeSum * 31 + byte) >>> 0;
// "中文" sent in two writes that cut the first character after its first byte.
const SPLIT = Buffer.from('前缀 中文 后缀');
const SPLIT_AT = SPLIT.indexOf(Buffer.from('中')) + 1;
let endlessClosed;
let server;
before(async () => {
  server = await startHttpsStub(CDN, (req, res) => {
    if (req.url.startsWith('/nivra/app-content/hello.json')) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"hello":"你好"}');
    } else if (req.url === '/nivra/app-content/large.bin') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(LARGE.length) });
      res.end(LARGE);
    } else if (req.url === '/nivra/app-content/split.txt') {
      res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.write(SPLIT.subarray(0, SPLIT_AT));
      setTimeout(() => res.end(SPLIT.subarray(SPLIT_AT)), 300);
    } else if (req.url === '/nivra/app-content/endless') {
      // Streams until the client goes away: a cancelled body must stop the transfer.
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      const timer = setInterval(() => res.write(Buffer.alloc(64 * 1024, 1)), 20);
      endlessClosed = new Promise((resolve) => res.on('close', () => {
        clearInterval(timer);
        resolve(true);
      }));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
});
after(() => server?.close());

function probeFile(dir, phase) {
  const file = join(dir, `${phase}.js`);
  writeFileSync(file, readFileSync(join(import.meta.dirname, 'services-probe.js'), 'utf8')
    .replaceAll('PHASE', JSON.stringify(phase)).replaceAll('CDN_ORIGIN', JSON.stringify(CDN)));
  return file;
}

test('hostAwareFetch uses the bridge and the host cache survives a restart', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'nivra-services-'));
  const home = join(dir, 'home');
  try {
    const first = startHost({ probeScript: probeFile(dir, 'write'), home });
    let r;
    try {
      r = await first.waitFor(() => first.probeResult(), 'the first probe', 30000);
    } finally {
      await first.stop();
    }
    assert.equal(r.kind, 'desktop');
    assert.deepEqual(r.fetch, { status: 200, ok: true, url: `${CDN}/nivra/app-content/hello.json?x=1`,
      type: 'application/json', body: { hello: '你好' } });
    assert.match(r.refused, /allow-list|服务|请求/);
    assert.equal(r.cached, 'kept across restarts');
    assert.equal(r.httpBody, 'shared-memory', 'bodies should come through the web process extension');
    assert.deepEqual(r.large, { length: LARGE.length, sum: largeSum });
    assert.equal(r.split.text, SPLIT.toString());
    assert.ok(r.split.pieces >= 2 && r.split.firstEndsInside, `the body was not cut inside a character: ${JSON.stringify(r.split)}`);
    assert.ok(r.endlessFirst > 0);
    assert.equal(await Promise.race([endlessClosed, new Promise((resolve) => setTimeout(() => resolve(false), 10000))]), true,
      'cancelling the body did not stop the transfer');

    const second = startHost({ probeScript: probeFile(dir, 'read'), home });
    try {
      const again = await second.waitFor(() => second.probeResult(), 'the second probe', 30000);
      assert.equal(again.cached, 'kept across restarts');
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
