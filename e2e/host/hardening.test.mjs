// The real host against hostile bytes and documents: header bytes that are not UTF-8 get an
// answer and leave the host running; a blob:, data: or about: top document gets no bridge;
// WebKit's own downloads (links with a download attribute, an attachment in an embedded frame)
// are cancelled and never write a file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, sleep } from '../lib/host.mjs';
import { demoProfile as profile, startHttpsStub } from '../lib/cdn-stub.mjs';

const CDN = profile.origins.contentCdn;
const FRAME_SITE = profile.origins.brandSite;  // an origin UI pages may embed in a frame
let server;
let frameSite;
let frameRequests = 0;

// The response of /nivra/app-content/raw/<position>/<hex byte>, byte for byte.
function rawResponse(position, byte) {
  const b = Buffer.from([byte]);
  const tail = Buffer.from('Content-Length: 2\r\nConnection: close\r\n\r\nok');
  const parts = {
    name: [Buffer.from('HTTP/1.1 200 OK\r\nX-N'), b, Buffer.from('me: v\r\n')],
    value: [Buffer.from('HTTP/1.1 200 OK\r\nX-Value: a'), b, Buffer.from('z\r\n')],
    status: [Buffer.from('HTTP/1.1 200 O'), b, Buffer.from('K\r\n')],
    location: [Buffer.from('HTTP/1.1 302 Found\r\nLocation: /nivra/app-content/landed'), b, Buffer.from('\r\n')],
  }[position];
  return Buffer.concat([...parts, tail]);
}

before(async () => {
  server = await startHttpsStub(CDN, (req, res) => {
    const raw = /^\/nivra\/app-content\/raw\/(name|value|status|location)\/([0-9a-f]{2})$/.exec(req.url);
    if (raw) {
      res.socket.end(rawResponse(raw[1], parseInt(raw[2], 16)));
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('landed');
  });
  frameSite = await startHttpsStub(FRAME_SITE, (req, res) => {
    frameRequests += 1;
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment; filename="nivra-proof-frame.txt"' });
    res.end('proof');
  });
});
after(() => {
  server?.close();
  frameSite?.close();
});

function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

test('hostile header bytes, foreign top documents and page downloads cannot hurt the host', async () => {
  const home = mkdtempSync(join(tmpdir(), 'nivra-hardening-'));
  const openerLog = join(home, 'opened.txt');
  const host = startHost({ steps: true, home, env: { NIVRA_TEST_OPENER_LOG: openerLog } });
  try {
    // 1. Every header position with bytes that are not UTF-8: one answer each, the host lives on.
    const answers = await host.step(`
      const host = window.__NIVRA_HOST__;
      const out = [];
      for (const position of ['name', 'value', 'status', 'location']) {
        for (const byte of ['80', 'c3', 'e9', 'ff']) {
          try {
            const head = await host.facility('http', 'send', {
              method: 'GET', url: ${JSON.stringify(CDN)} + '/nivra/app-content/raw/' + position + '/' + byte, headers: [], body: null,
            });
            host.facility('http', 'cancel', { id: head.id }).catch(() => {});
            out.push({ position, byte, status: head.status, statusText: head.statusText, url: head.url, headers: head.headers });
          } catch (error) {
            out.push({ position, byte, error: String(error.message) });
          }
        }
      }
      return out;`, 'the header byte requests', 60000);
    assert.equal(answers.length, 16);
    for (const a of answers) {
      assert.equal(a.error, undefined, JSON.stringify(a));
      const character = String.fromCharCode(parseInt(a.byte, 16));
      if (a.position === 'name') assert.deepEqual(a.headers[0], [`X-N${character}me`, 'v']);
      if (a.position === 'value') assert.deepEqual(a.headers[0], ['X-Value', `a${character}z`]);
      if (a.position === 'status') assert.equal(a.statusText, `O${character}K`);
      if (a.position === 'location') assert.equal(a.url, `${CDN}/nivra/app-content/landed%${a.byte.toUpperCase()}`);
    }
    assert.equal(await host.step(`return await window.__NIVRA_HOST__.facility('app', 'version');`), profile.identity.version);
    assert.equal(host.child.exitCode, null, 'the host is still running');

    // 4. An attachment answered to a frame of an origin the page may embed: WebKit really starts
    // its download (the host reports cancelling it), and no file appears.
    const cancelled = () => host.stderr.split('cancelled a download the host did not start').length - 1;
    const before = cancelled();
    await host.step(`
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(FRAME_SITE)} + '/nivra-proof-frame';
      document.body.append(frame);
      return true;`);
    await host.waitFor(() => cancelled() > before, 'the frame download to be started and cancelled');
    assert.equal(frameRequests, 1, 'the frame asked the embedded site once');
    // A link with a download attribute (blob: and data:): WebKit's download is cancelled.
    await host.step(`
      for (const [href, name] of [[URL.createObjectURL(new Blob(['proof'], { type: 'text/plain' })), 'nivra-proof-blob.txt'],
                                  ['data:text/plain,proof', 'nivra-proof-data.txt']]) {
        const link = document.createElement('a');
        link.href = href;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
      }
      return true;`);
    await sleep(2500);
    assert.deepEqual(filesUnder(home).filter((f) => f.includes('nivra-proof')), [], 'a page download wrote a file');

    // 3. Foreign top documents: none of them can reach a host facility.
    const payload = (tag) => `<script>try { window.__NIVRA_HOST__.facility('opener', 'open-url', { url: ${JSON.stringify(CDN)} + '/nivra/app-content/${tag}' }); } catch (e) {}</script>`;
    const documents = [
      ['blob', `URL.createObjectURL(new Blob([${JSON.stringify(payload('from-blob'))}], { type: 'text/html' }))`],
      ['data', `'data:text/html,' + encodeURIComponent(${JSON.stringify(payload('from-data'))})`],
      ['about', `'about:blank'`],
    ];
    for (const [kind, url] of documents) {
      await host.step(`setTimeout(() => { location.href = ${url}; }, 0); return true;`, `navigate to a ${kind}: document`);
      await sleep(1500);
      const seen = await host.step(`return { protocol: location.protocol, bridge: typeof window.__NIVRA_HOST__ };`);
      assert.ok(seen.protocol === 'nivra:' || seen.bridge === 'undefined', `${kind}: ${JSON.stringify(seen)}`);
    }
    const opened = existsSync(openerLog) ? readFileSync(openerLog, 'utf8') : '';
    assert.doesNotMatch(opened, /from-blob|from-data/, 'a foreign document invoked a host facility');
    assert.equal(host.child.exitCode, null);
  } finally {
    await host.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
