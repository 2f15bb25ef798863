// Saving a gallery original and a video in the real host against the demo backend: the UI's
// services and the video tracker call the host, GTK's save dialog is answered with real X input
// (xdotool), and the saved files are compared with the server's digests.
// The backend serves a content folder made for the test: the gallery catalogue and one original
// of the generated demo content, and a long brand film (a sparse file, so it costs no disk) that
// takes long enough for the tracker to show its progress.
// Needs the test build (scripts/build.sh test), the demo backend (build/server-only or the
// server target of a build) and generated demo content (build/demo-content).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, copyFileSync, existsSync, ftruncateSync, mkdtempSync, mkdirSync, openSync, readFileSync, readSync, readdirSync, rmSync,
  writeSync, writeFileSync } from 'node:fs';
import { get } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { artifactsDir, repoRoot, screenshot, sleep, startHost } from '../lib/host.mjs';
import { answerSaveDialog } from '../lib/save-dialog.mjs';
import { demoProfile } from '../lib/cdn-stub.mjs';
import { fetchBytes } from '../lib/demo-server.mjs';

const CDN = demoProfile.origins.contentCdn;
const CERT = join(repoRoot, 'build/demo-certs/demo-cert.pem');
const CATALOGS = `${CDN}/nivra/app-content/2026-08-04-v1/catalogs`;
const GALLERY_CATALOG = 'nivra/app-content/2026-08-04-v1/catalogs/NivraCaseGalleryCatalog.json';
const LONG_FILM = 'nivra/videos/brand/e2e-long-film/master.mp4';
const LONG_FILM_BYTES = 384 * 1024 * 1024;

function demoServerBinary() {
  const candidates = ['build/server-only/nivra-demo-server', 'build/test/server/nivra-demo-server', 'build/release/server/nivra-demo-server'];
  const found = candidates.map((path) => join(repoRoot, path)).find((path) => existsSync(path));
  if (!found) throw new Error(`the demo backend is not built (looked for ${candidates.join(', ')})`);
  return found;
}

// The test's content folder: the gallery catalogue, the first original it lists, and the long film.
function makeContent(dir) {
  const source = join(repoRoot, 'build/demo-content/cdn');
  if (!existsSync(join(source, GALLERY_CATALOG))) throw new Error('no demo content: run tools/demo-content/generate.mjs first');
  const content = join(dir, 'content');
  const place = (path) => {
    mkdirSync(dirname(join(content, 'cdn', path)), { recursive: true });
    return join(content, 'cdn', path);
  };
  copyFileSync(join(source, GALLERY_CATALOG), place(GALLERY_CATALOG));
  const item = JSON.parse(readFileSync(join(source, GALLERY_CATALOG), 'utf8')).items.find((entry) => entry.originalUrl && entry.sha256);
  const original = new URL(item.originalUrl).pathname.slice(1);
  copyFileSync(join(source, original), place(original));
  const film = openSync(place(LONG_FILM), 'w');
  writeSync(film, Buffer.from([0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6f, 0x6d, 0, 0, 2, 0]));
  ftruncateSync(film, LONG_FILM_BYTES);
  closeSync(film);
  return content;
}

// The demo backend with only the content CDN on its usual port (the host is built for it);
// every other role takes a free port, so other tests on this machine are not in the way.
async function startDemoBackend(dir, content) {
  const profile = structuredClone(demoProfile);
  for (const role of Object.keys(profile.origins)) {
    if (role !== 'contentCdn') profile.origins[role] = profile.origins[role].replace(/:\d+$/, ':0');
  }
  profile.domains = {};
  const profileFile = join(dir, 'backend-profile.json');
  writeFileSync(profileFile, JSON.stringify(profile));
  const child = spawn(demoServerBinary(), ['--profile', profileFile, '--content', content, '--cert', CERT,
    '--key', join(repoRoot, 'build/demo-certs/demo-key.pem'), '--sites', join(repoRoot, 'server/sites'),
    '--accounts', join(repoRoot, 'server/data/demo-accounts.json'), '--admin-port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const deadline = Date.now() + 20000;
  while (!/^\[ready\]/m.test(output)) {
    if (child.exitCode !== null) throw new Error(`the demo backend did not start:\n${output}`);
    if (Date.now() > deadline) throw new Error(`the demo backend did not get ready:\n${output}`);
    await sleep(50);
  }
  return {
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await Promise.race([new Promise((r) => child.once('exit', r)), sleep(3000)]);
    },
  };
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

function fetchDigest(url) {
  return new Promise((resolve, reject) => {
    get(url, { ca: readFileSync(CERT) }, (res) => {
      if (res.statusCode !== 200) return reject(new Error(`${url}: ${res.statusCode}`));
      const hash = createHash('sha256');
      res.on('data', (c) => hash.update(c));
      res.on('end', () => resolve(hash.digest('hex')));
    }).on('error', reject);
  });
}

function fileDigest(path) {
  const hash = createHash('sha256');
  const fd = openSync(path, 'r');
  const buffer = Buffer.alloc(4 * 1024 * 1024);
  try {
    for (let n; (n = readSync(fd, buffer)) > 0;) hash.update(buffer.subarray(0, n));
  } finally {
    closeSync(fd);
  }
  return hash.digest('hex');
}

let backend;
let dir;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'nivra-downloads-e2e-'));
  backend = await startDemoBackend(dir, makeContent(dir));
});
after(async () => {
  await backend?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a gallery original and a video are saved through the real save dialog', async () => {
  const gallery = JSON.parse((await fetchBytes(`${CATALOGS}/NivraCaseGalleryCatalog.json`)).toString('utf8'));
  const item = gallery.items.find((entry) => entry.originalUrl && entry.sha256);
  const film = { videoUrl: `${CDN}/${LONG_FILM}`, title: '品牌影片 · 长版（ＨＤ）' };
  const filmDigest = await fetchDigest(film.videoUrl);

  const saved = join(dir, 'saved');
  mkdirSync(saved);
  const imagePath = join(saved, 'gallery-original.jpg');
  const videoPath = join(saved, 'case-film.mp4');
  const probe = join(dir, 'probe.js');
  writeFileSync(probe, readFileSync(join(import.meta.dirname, 'downloads-probe.js'), 'utf8')
    .replace('IMAGE_REQUEST', JSON.stringify({ url: item.originalUrl, title: item.title, sourceId: item.id, sha256: item.sha256 }))
    .replace('VIDEO_REQUEST', JSON.stringify({ url: film.videoUrl, title: film.title })));

  const host = startHost({ probeScript: probe });
  try {
    const first = await answerSaveDialog(host, 1, null);
    assert.deepEqual(first, {
      window: 'main', title: '保存智慧展厅原图', suggestedName: `${item.title.normalize('NFKC')}-${item.id}.jpg`,
      filterName: '图片文件', extensions: ['jpg', 'jpeg', 'png', 'gif', 'webp'],
    });
    await answerSaveDialog(host, 2, imagePath);
    const third = await answerSaveDialog(host, 3, videoPath);
    assert.equal(third.title, '保存视频');
    assert.equal(third.suggestedName, `${film.title.normalize('NFKC')}.mp4`);
    const r = await host.waitFor(() => host.probeResult(), 'the downloads probe', 120000);
    mkdirSync(artifactsDir, { recursive: true });
    await sleep(700);  // the window repaints the last notice
    screenshot(join(artifactsDir, 'downloads-video-saved.png'));
    console.log(`notices seen: ${JSON.stringify(r.notices)}`);
    assert.deepEqual(r.cancelled, { ok: true, value: { cancelled: true } });
    assert.deepEqual(r.image, { ok: true, value: { cancelled: false, fileName: 'gallery-original.jpg' } });
    assert.equal(sha256(readFileSync(imagePath)), item.sha256, 'the saved original has the server digest');
    assert.deepEqual(r.imageProgress[0], { downloadedBytes: 0, totalBytes: readFileSync(imagePath).length, percentage: 0 });
    assert.equal(r.imageProgress.at(-1).percentage, 100);

    assert.equal(r.buttonBefore, `下载视频：${film.title}`);
    assert.equal(fileDigest(videoPath), filmDigest, 'the saved video has the server digest');
    assert.deepEqual(r.notices[0], ['请选择保存位置', film.title]);
    assert.ok(r.notices.some(([headline, detail]) => /^正在下载 /.test(headline) && detail === '请保持客户端运行，下载完成后会自动保存'),
      `a progress notice was shown: ${JSON.stringify(r.notices)}`);
    assert.deepEqual(r.notices.at(-1), ['视频已保存', 'case-film.mp4']);
    assert.equal(r.noticeRole, 'status');
    assert.deepEqual(readdirSync(saved).sort(), ['case-film.mp4', 'gallery-original.jpg'], 'no hidden file is left');
  } finally {
    await host.stop();
  }
});
