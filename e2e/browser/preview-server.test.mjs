// The static server of the browser preview: files with their types, the main page for client
// routes, nothing outside its folder, and a loud failure when there is no UI build.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startPreviewServer } from '../lib/preview-server.mjs';

let work;
let preview;
before(async () => {
  work = mkdtempSync(join(tmpdir(), 'nivra-preview-'));
  const root = join(work, 'ui');
  mkdirSync(join(root, 'assets'), { recursive: true });
  writeFileSync(join(root, 'index.html'), '<!doctype html><title>main page</title>');
  writeFileSync(join(root, 'assets', 'app.js'), 'export {};');
  writeFileSync(join(root, 'assets', 'app.css'), 'body{}');
  writeFileSync(join(root, 'assets', 'logo.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  writeFileSync(join(work, 'secret.txt'), 'outside the UI folder');
  symlinkSync(join(work, 'secret.txt'), join(root, 'assets', 'link.txt'));
  preview = await startPreviewServer({ root });
});
after(async () => {
  await preview?.stop();
  rmSync(work, { recursive: true, force: true });
});

// Raw requests: fetch would normalise "..", which is exactly what must be tried here.
function get(path, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = request(`${preview.origin}/`, { method, path }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('files with their content types, the main page for routes, 404 for missing files', async () => {
  const cases = [
    ['/', 200, 'text/html; charset=utf-8', 'main page'],
    ['/index.html', 200, 'text/html; charset=utf-8', 'main page'],
    ['/assets/app.js', 200, 'text/javascript; charset=utf-8', 'export {};'],
    ['/assets/app.css?v=1', 200, 'text/css; charset=utf-8', 'body{}'],
    ['/assets/logo.png', 200, 'image/png', null],
    ['/products/42', 200, 'text/html; charset=utf-8', 'main page'],
    ['/assets', 200, 'text/html; charset=utf-8', 'main page'],
    ['/assets/missing.js', 404, undefined, ''],
  ];
  for (const [path, status, type, text] of cases) {
    const answer = await get(path);
    assert.equal(answer.status, status, path);
    assert.equal(answer.type, type, path);
    if (text !== null) assert.ok(answer.body.includes(text), `${path}: ${answer.body}`);
  }
  const head = await get('/assets/app.js', 'HEAD');
  assert.deepEqual([head.status, head.body], [200, '']);
  assert.equal((await get('/', 'POST')).status, 405);
});

test('no path leads out of the UI folder', async () => {
  for (const path of ['/../secret.txt', '/assets/../../secret.txt', '/%2e%2e/secret.txt', '/assets/..%2f..%2fsecret.txt',
    '/..%2Fsecret.txt', '/assets/link.txt', '/index.html%00.png']) {
    const answer = await get(path);
    assert.ok(answer.status === 403 || answer.status === 404, `${path}: ${answer.status}`);
    assert.ok(!answer.body.includes('outside the UI folder'), path);
  }
});

test('a missing UI build fails the start with the folder named', async () => {
  const missing = join(work, 'no-such-build');
  await assert.rejects(startPreviewServer({ root: missing }), (error) => error.message.includes(missing) && /scripts\/build\.sh test/.test(error.message));
});
