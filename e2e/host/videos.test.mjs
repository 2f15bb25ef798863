// Brand videos and case videos in the real host against the demo backend, in one launch: a brand
// film plays in WebKitGTK (its time advances and the screenshot shows a frame of the file, not
// its cover), a case reel plays, a real arrow-key press steps to the next reel's file, and the
// reel is saved through GTK's save dialog with the tracker's progress and a byte-for-byte copy.
// Screenshots of both pages and both players in the light and the dark theme.
// The backend serves a hard-linked copy of the demo content in which the third reel carries a
// large trailing 'free' box (ignored by players), so that saving it takes long enough for the
// tracker to show its progress.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { closeSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { artifactsDir, repoRoot, screenshot, sleep, startHost, visibleWindows } from '../lib/host.mjs';
import { answerSaveDialog } from '../lib/save-dialog.mjs';
import { fetchBytes, startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const run = promisify(execFile);
const caseCatalog = JSON.parse(readFileSync(join(repoRoot, 'build/demo-content/modules/public/case-videos.json'), 'utf8'));
const caseUrls = new Set(caseCatalog.videos.map((video) => video.videoUrl));
const FREE_BOX_BYTES = 48 * 1024 * 1024;

// The demo content, hard-linked (the backend refuses links that leave its folder), with the third
// reel of the catalogue made long.
function makeContent() {
  const content = join(repoRoot, 'build', `e2e-videos-content-${process.pid}`);
  rmSync(content, { recursive: true, force: true });
  execFileSync('cp', ['-al', join(repoRoot, 'build/demo-content'), content]);
  const third = [...caseCatalog.videos].sort((a, b) => a.sourceOrder - b.sourceOrder || a.title.localeCompare(b.title, 'zh-CN'))[2];
  for (const video of [third]) {
    const file = join(content, 'cdn', new URL(video.videoUrl).pathname);
    const bytes = readFileSync(file);
    rmSync(file);
    const fd = openSync(file, 'w');
    const header = Buffer.alloc(8);
    header.writeUInt32BE(FREE_BOX_BYTES, 0);
    header.write('free', 4, 'latin1');
    writeSync(fd, bytes);
    writeSync(fd, header);
    ftruncateSync(fd, bytes.length + FREE_BOX_BYTES);
    closeSync(fd);
  }
  return content;
}

// The web view paints a moment after the page reports a change.
async function shot(name) {
  await sleep(1000);
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, `videos-${name}.png`);
  screenshot(file);
  return file;
}

async function pressKey(windowId, key) {
  await run('xdotool', ['windowactivate', '--sync', windowId]).catch(() => {});
  await run('xdotool', ['key', '--clearmodifiers', key]);
}

// Root-mean-square difference (0..1) between a screen region and a picture scaled to its size.
function regionDifference(screenFile, rect, pictureFile, dir) {
  const region = join(dir, 'region.png');
  const picture = join(dir, 'picture.png');
  execFileSync('convert', [screenFile, '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, '+repage', region]);
  execFileSync('convert', [pictureFile, '-resize', `${rect.width}x${rect.height}!`, picture]);
  try {
    execFileSync('compare', ['-metric', 'RMSE', region, picture, 'null:'], { stdio: ['ignore', 'pipe', 'pipe'] });
    return 0;
  } catch (error) {
    // compare exits with 1 when the pictures differ and prints "absolute (normalised)" on stderr.
    const match = /\(([\d.e-]+)\)/.exec(String(error.stderr));
    if (!match) throw error;
    return Number(match[1]);
  }
}

// What a playing video looks like from the page: its file and readiness, and its time before and
// after it advanced (awaited: on a loaded machine a fixed pause of 700 ms saw it stand still).
// `then` runs at once after that, in the same page task. A timeout says what state the element
// was in.
const playing = (selector, then = '') => `
  const describe = (v) => v ? JSON.stringify({ src: v.currentSrc, readyState: v.readyState, networkState: v.networkState,
    paused: v.paused, ended: v.ended, currentTime: v.currentTime, error: v.error?.code ?? null }) : 'no video element';
  let video;
  for (const deadline = Date.now() + 30000; ; await new Promise((r) => setTimeout(r, 50))) {
    video = document.querySelector('${selector}');
    if (video && video.readyState >= 2 && video.currentTime > 0.2) break;
    if (Date.now() > deadline) throw new Error('the video did not start within 30 s: ' + describe(video) + (document.querySelector('.video-retry-button') ? ', retry button shown' : ''));
  }
  const before = video.currentTime;
  for (const deadline = Date.now() + 10000; !(video.currentTime > before) && Date.now() < deadline; ) await new Promise((r) => setTimeout(r, 50));
  const after = video.currentTime;
  const state = describe(video);
  ${then}
  const r = video.getBoundingClientRect();
  return { src: video.currentSrc, readyState: video.readyState, before, after, state, videoWidth: video.videoWidth,
    rect: { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) } };`;

let server;
let dir;
let content;
after(async () => {
  await server?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
  if (content) rmSync(content, { recursive: true, force: true });
});

test('brand films and case reels play, step and save in the real host', async () => {
  dir = mkdtempSync(join(tmpdir(), 'nivra-videos-e2e-'));
  content = makeContent();
  server = await startDemoServer({ content });
  const host = startHost({ steps: true });
  try {
    await host.step(`localStorage.setItem('nivra.desktop.theme', 'light'); return true;`, 'choosing the light theme');
    const session = await signIn(host, server, '13800000001');
    assert.equal(session.signedIn, true, JSON.stringify(session));
    const main = await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width >= 1440), 'the revealed main window');

    // The brand films: heading, featured card and covers from the stored table.
    const list = await host.step(`location.hash = '#/videos';
      ${waitInPage(`document.querySelectorAll('.brand-film-card').length >= 2 && [...document.querySelectorAll('.brand-film-card__cover')].slice(0, 3).every((i) => i.dataset.imageState === 'ready')`, 30000)}
      return { count: document.querySelector('.brand-videos__count')?.textContent,
        labels: [...document.querySelectorAll('.brand-film-card__label')].map((n) => n.textContent),
        covers: [...document.querySelectorAll('.brand-film-card__cover')].map((i) => new URL(i.src).pathname),
        featured: document.querySelector('.brand-film-card').classList.contains('is-featured') };`, 'opening the brand videos');
    assert.equal(list.count, '08部精选影片');
    assert.deepEqual(list.labels.slice(0, 2), ['FILM 01', 'FILM 02']);
    assert.deepEqual(list.covers.slice(0, 3), ['/assets/brand/nivra-hero.jpg', '/assets/video/industrial-park.jpg', '/assets/video/pmma-demo.jpg']);
    assert.equal(list.featured, true);
    await shot('brand-light');

    // The industrial-park film (its cover is a stored picture, unlike its frames) plays, and is
    // paused by its button as soon as its time was seen advancing: it lasts 3 s and does not
    // loop, so a pause sent in a later step could find it ended on a loaded machine.
    const pauseFilm = `if (video.ended) throw new Error('the film ended before it could be paused: ' + state);
      document.querySelector('[aria-label="暂停"]').click();`;
    const film = await host.step(`document.querySelectorAll('.brand-film-card')[1].click(); ${playing('.brand-player__video', pauseFilm)}`, 'playing a brand film');
    assert.equal(new URL(film.src).pathname, '/nivra/videos/brand/nivra-industrial-park/master.mp4');
    assert.ok(film.after > film.before, `the time advances: ${film.before} → ${film.after} (${film.state})`);
    assert.ok(film.videoWidth > 0);
    const paused = await host.step(`${waitInPage(`document.querySelector('.brand-player__video').paused && document.querySelector('[aria-label="播放"]')`)}
      await new Promise((r) => setTimeout(r, 500));
      const v = document.querySelector('.brand-player__video');
      return { time: v.currentTime, opacity: getComputedStyle(v).opacity };`, 'pausing the film');
    assert.equal(paused.opacity, '1');
    const filmShot = await shot('brand-player-light');
    const framePicture = join(dir, 'frame.png');
    const master = join(repoRoot, 'build/demo-content/cdn/nivra/videos/brand/nivra-industrial-park/master.mp4');
    execFileSync('ffmpeg', ['-v', 'error', '-ss', String(paused.time), '-i', master, '-frames:v', '1', '-y', framePicture]);
    const frameRect = { ...film.rect, x: film.rect.x + main.x, y: film.rect.y + main.y };
    const toFrame = regionDifference(filmShot, frameRect, framePicture, dir);
    const toCover = regionDifference(filmShot, frameRect, join(repoRoot, 'public/assets/video/industrial-park.jpg'), dir);
    console.log(`film region: difference to the decoded frame ${toFrame.toFixed(3)}, to the cover ${toCover.toFixed(3)}`);
    assert.ok(toFrame < 0.12 && toFrame < toCover / 2, `the screenshot shows the film's frame (${toFrame}) rather than its cover (${toCover})`);
    await pressKey(main.id, 'Escape');
    await host.step(waitInPage(`!document.querySelector('.brand-player')`) + ' return true;', 'closing the film');

    // Case reels: the grid, a reel playing, the next reel by a real arrow key.
    const grid = await host.step(`location.hash = '#/case-videos';
      ${waitInPage(`document.querySelectorAll('.case-card').length > 0`, 30000)}
      await new Promise((r) => setTimeout(r, 500));
      return { cards: document.querySelectorAll('.case-card').length,
        summary: document.querySelector('.case-videos__summary')?.textContent,
        tabs: [...document.querySelectorAll('[role=tab]')].map((t) => t.textContent),
        footer: document.querySelector('.case-videos__footer-status')?.textContent };`, 'opening the case videos');
    assert.equal(grid.summary, `云端目录已同步 · ${caseCatalog.videos.length} 条案例影像`);
    assert.equal(grid.tabs[0], `全部${caseCatalog.videos.length}`);
    assert.ok(!grid.tabs.some((tab) => tab.startsWith('商业空间')), 'a category without reels has no tab');
    assert.equal(grid.cards, Math.min(42, caseCatalog.videos.length));
    assert.equal(grid.footer, `已显示 ${grid.cards} / ${caseCatalog.videos.length} 条案例`);
    await shot('cases-light');

    const reel = await host.step(`document.querySelector('.case-card[data-index="0"]').click(); ${playing('.case-reel__video')}`, 'playing a case reel');
    assert.ok(caseUrls.has(reel.src), `a catalogue reel: ${reel.src}`);
    assert.ok(reel.after > reel.before, `the reel's time advances: ${reel.before} → ${reel.after} (${reel.state})`);
    await pressKey(main.id, 'Right');
    const next = await host.step(`${waitInPage(`document.querySelector('.case-reel__position')?.textContent.includes('02 / ')`)} ${playing('.case-reel__video')}`, 'the next reel by arrow key');
    assert.notEqual(next.src, reel.src);
    assert.ok(caseUrls.has(next.src));
    await shot('reel-light');

    // Saving the (long) third reel: the save dialog, the tracker's notice with its progress, the
    // same bytes.
    await pressKey(main.id, 'Right');
    const third = await host.step(`${waitInPage(`document.querySelector('.case-reel__position')?.textContent.includes('03 / ')`)}
      return document.querySelector('.case-reel__video').src;`, 'the third reel');
    assert.ok(caseUrls.has(third));
    const savedPath = join(dir, 'saved-reel.mp4');
    const saving = host.step(`const seen = [];
      const record = () => { const n = document.querySelector('.video-download-notice__headline'); if (n && seen.at(-1) !== n.textContent) seen.push(n.textContent); };
      const observer = new MutationObserver(record);
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      document.querySelector('.case-reel .video-download-button').click();
      ${waitInPage(`document.querySelector('.video-download-notice.is-succeeded, .video-download-notice.is-failed')`, 60000)}
      record();
      observer.disconnect();
      return { seen, detail: document.querySelector('.video-download-notice__detail').textContent };`, 'saving the reel', 90000);
    const dialog = await answerSaveDialog(host, 1, savedPath);
    assert.equal(dialog.title, '保存视频');
    const notice = await saving;
    console.log(`notices seen: ${JSON.stringify(notice.seen)}`);
    assert.equal(notice.seen[0], '请选择保存位置');
    assert.ok(notice.seen.some((text) => /^正在下载/.test(text)), `the progress was shown: ${JSON.stringify(notice.seen)}`);
    assert.equal(notice.seen.at(-1), '视频已保存');
    assert.equal(notice.detail, 'saved-reel.mp4');
    assert.ok(Buffer.compare(readFileSync(savedPath), await fetchBytes(third)) === 0, 'the saved file equals the served file byte for byte');
    await pressKey(main.id, 'Escape');

    // The dark theme (its switch is in the top bar).
    await host.step(`${waitInPage(`!document.querySelector('.case-reel')`)}
      location.hash = '#/videos';
      ${waitInPage(`document.querySelector('[aria-label="切换外观"]')`)}
      for (let i = 0; i < 3 && document.documentElement.getAttribute('data-theme') !== 'dark'; i += 1) {
        document.querySelector('[aria-label="切换外观"]').click();
        await new Promise((r) => setTimeout(r, 300));
      }
      ${waitInPage(`[...document.querySelectorAll('.brand-film-card__cover')].slice(0, 3).every((i) => i.dataset.imageState === 'ready')`)}
      return true;`, 'the dark theme');
    assert.equal(await host.step(`return document.documentElement.getAttribute('data-theme');`), 'dark');
    await shot('brand-dark');
    await host.step(`location.hash = '#/case-videos'; ${waitInPage(`document.querySelectorAll('.case-card').length > 0`)} await new Promise((r) => setTimeout(r, 500)); return true;`);
    await shot('cases-dark');
    await host.step(`document.querySelector('.case-card[data-index="3"]').click(); ${playing('.case-reel__video')}`, 'a reel in the dark theme');
    await shot('reel-dark');
  } finally {
    await host.stop();
  }
});
