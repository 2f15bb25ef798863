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
let server;
before(async () => {
  server = await startHttpsStub(CDN, (req, res) => {
    if (req.url.startsWith('/nivra/app-content/hello.json')) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"hello":"你好"}');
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
