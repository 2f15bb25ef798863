// The smart showroom in the real host against the demo backend: sign in, open 智慧展厅, the stage
// shows a real picture of the demo CDN over its blurred copy, stepping by buttons and arrow keys
// (real X key presses), a category chosen through the filter search, presentation fullscreen on
// and off with F and Escape (the GTK window itself goes fullscreen), and the original saved
// through GTK's save dialog with the catalogue's digest. Screenshots in both themes.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { artifactsDir, repoRoot, screenshot, sleep, startHost, visibleWindows } from '../lib/host.mjs';
import { answerSaveDialog } from '../lib/save-dialog.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { setInput, signIn, waitInPage } from '../lib/signin.mjs';

const run = promisify(execFile);
const gallery = JSON.parse(readFileSync(join(repoRoot, 'build/demo-content/modules/public/case-gallery.json'), 'utf8'));
const itemById = new Map(gallery.items.map((item) => [item.id, item]));
const categoryById = new Map(gallery.categories.map((category) => [category.id, category]));

// What the stage shows once its display picture is decoded and on screen.
const stageReady = (condition = 'true') => `${waitInPage(`(() => {
    const image = document.querySelector('.showroom-stage__image');
    return image && image.dataset.imageState === 'ready' && image.complete && image.naturalWidth > 0 && (${condition});
  })()`, 30000)}
  const image = document.querySelector('.showroom-stage__image');
  const backdrop = document.querySelector('.showroom-stage__backdrop canvas');
  const stage = document.querySelector('.showroom-stage');
  return {
    ready: image?.dataset.imageState === 'ready',
    itemId: image?.dataset.itemId ?? null,
    src: image?.currentSrc ?? null,
    naturalWidth: image?.naturalWidth ?? 0,
    backdropSrc: backdrop?.dataset.source ?? null,
    backdropDrawn: backdrop ? [backdrop.width, backdrop.height] : null,
    position: document.querySelector('.showroom-caption__position')?.textContent ?? null,
    crumbs: document.querySelector('.showroom-caption__crumbs')?.textContent ?? null,
    presentation: stage.classList.contains('is-presentation'),
    mode: stage.dataset.fullscreenMode ?? null,
    pressedTop: document.querySelector('.showroom-tops__button[aria-pressed="true"] .showroom-tops__title')?.textContent ?? null,
    filterCrumbs: [...document.querySelectorAll('.showroom-filter__crumb button')].map((b) => b.textContent),
    thumbnails: document.querySelectorAll('.showroom-thumbs__button').length,
  };`;

function shot(name) {
  mkdirSync(artifactsDir, { recursive: true });
  screenshot(join(artifactsDir, `showroom-${name}.png`));
}

async function windowFullscreen(id) {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_STATE']);
  return stdout.includes('_NET_WM_STATE_FULLSCREEN');
}

async function pressKey(windowId, key) {
  await run('xdotool', ['windowactivate', '--sync', windowId]).catch(() => {});
  await run('xdotool', ['key', '--clearmodifiers', key]);
}

let server;
let dir;
after(async () => {
  await server?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the showroom presents, steps, filters, goes fullscreen and saves an original', async () => {
  dir = mkdtempSync(join(tmpdir(), 'nivra-showroom-e2e-'));
  server = await startDemoServer();
  const host = startHost({ steps: true });
  try {
    await host.step(`localStorage.setItem('nivra.desktop.theme', 'light'); return true;`, 'choosing the light theme');
    const session = await signIn(host, server, '13800000001');
    assert.equal(session.signedIn, true, JSON.stringify(session));
    const main = await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width >= 1440), 'the revealed main window');

    // Opening the page: a real display picture of the demo CDN over its blurred copy.
    const opened = await host.step(`location.hash = '#/showroom'; ${stageReady(`document.querySelector('.showroom-stage__backdrop canvas')?.dataset.source === image.currentSrc`)}`, 'opening the showroom');
    const first = itemById.get(opened.itemId);
    assert.ok(first, `the stage shows a catalogue item: ${JSON.stringify(opened)}`);
    assert.equal(opened.src, first.displayUrl);
    assert.equal(opened.backdropSrc, first.displayUrl);
    // The blurred copy is the picture drawn small into a canvas that the stage stretches.
    assert.ok(opened.backdropDrawn[0] > 0 && opened.backdropDrawn[0] < 100 && opened.backdropDrawn[1] > 0, `a small drawn backdrop: ${opened.backdropDrawn}`);
    assert.ok(opened.naturalWidth >= 700, `a display-size picture: ${opened.naturalWidth}`);
    assert.equal(opened.pressedTop, '门墙柜');
    assert.match(opened.position, /^01 \/ \d{2,}$/);
    assert.ok(opened.thumbnails > 0 && opened.thumbnails <= 96);
    const heading = await host.step(`return { title: document.querySelector('.showroom-heading__title')?.textContent,
      count: document.querySelector('.showroom-heading__count')?.textContent,
      source: document.querySelector('.showroom-heading__source')?.textContent };`);
    assert.deepEqual(heading.title, '智慧展厅');
    assert.equal(heading.count, `${gallery.source.imageCount.toLocaleString('en-US')} 幅`);
    await sleep(500);
    shot('light');

    // Next and previous by button, then by real arrow keys.
    const click = (label) => `document.querySelector('[aria-label="${label}"]').click();`;
    const second = await host.step(`${click('下一张')} ${stageReady(`document.querySelector('.showroom-caption__position').textContent.startsWith('02 ')`)}`, 'next by button');
    assert.notEqual(second.itemId, first.id);
    assert.equal(second.src, itemById.get(second.itemId).displayUrl);
    const back = await host.step(`${click('上一张')} ${stageReady(`document.querySelector('.showroom-caption__position').textContent.startsWith('01 ')`)}`, 'previous by button');
    assert.equal(back.itemId, first.id);
    await pressKey(main.id, 'Right');
    const byKey = await host.step(stageReady(`document.querySelector('.showroom-caption__position').textContent.startsWith('02 ')`), 'next by arrow key');
    assert.equal(byKey.itemId, second.itemId);
    await pressKey(main.id, 'Left');
    const wrapped = await host.step(stageReady(`document.querySelector('.showroom-caption__position').textContent.startsWith('01 ')`), 'previous by arrow key');
    assert.equal(wrapped.itemId, first.id);

    // A category chosen through the filter search.
    const target = gallery.categories.find((category) => category.title === '隐形门');
    assert.ok(target, 'the demo gallery has 隐形门');
    const results = await host.step(`${setInput}
      setInput(document.querySelector('.showroom-filter__search input'), '隐形');
      ${waitInPage(`document.querySelector('.showroom-filter__row')`)}
      return [...document.querySelectorAll('.showroom-filter__row-title')].map((n) => n.textContent);`, 'searching categories');
    assert.deepEqual(results, ['隐形门']);
    const filtered = await host.step(`document.querySelector('.showroom-filter__row').click();
      ${stageReady(`document.querySelector('.showroom-filter__crumb:last-child button')?.textContent === '隐形门'`)}`, 'choosing the found category');
    const shownCategory = categoryById.get(itemById.get(filtered.itemId).categoryId);
    assert.ok(shownCategory.path.includes('隐形门'), `the picture lies below 隐形门: ${shownCategory.path.join(' / ')}`);
    assert.deepEqual(filtered.filterCrumbs, ['门墙柜', '木门', '隐形门']);
    assert.match(filtered.crumbs, /^门墙柜 \/ 木门 \/ 隐形门/);

    // Presentation fullscreen with F, the GTK window itself fullscreen; Escape leaves it.
    await pressKey(main.id, 'f');
    const on = await host.step(`${waitInPage(`document.querySelector('.showroom-stage').dataset.fullscreenMode === 'native-window'`)}
      await new Promise((r) => setTimeout(r, 800));
      ${stageReady()}`, 'fullscreen on');
    assert.equal(on.presentation, true);
    await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width === 1920 && w.height === 1080), 'a window covering the screen', 10000);
    assert.equal(await windowFullscreen(main.id), true, 'the window manager sees a fullscreen window');
    const cover = await host.step(`const r = document.querySelector('.showroom-stage').getBoundingClientRect();
      return { width: r.width, height: r.height, innerWidth, innerHeight };`);
    assert.deepEqual([cover.width, cover.height], [cover.innerWidth, cover.innerHeight]);
    shot('fullscreen');
    await pressKey(main.id, 'Escape');
    const off = await host.step(`${waitInPage(`!document.querySelector('.showroom-stage').classList.contains('is-presentation')`)} return true;`, 'fullscreen off');
    assert.equal(off, true);
    for (let i = 0; i < 50 && (await windowFullscreen(main.id)); i += 1) await sleep(100);
    assert.equal(await windowFullscreen(main.id), false, 'the window left fullscreen');

    // Saving the original through the real save dialog.
    const savedPath = join(dir, 'showroom-original.jpg');
    const saving = host.step(`document.querySelector('.showroom-actions__button[aria-label^="保存原图："]').click();
      ${waitInPage(`document.querySelector('.showroom-save-notice.is-succeeded, .showroom-save-notice.is-failed')`, 60000)}
      const notice = document.querySelector('.showroom-save-notice');
      return { phase: notice.className, text: notice.textContent, role: notice.getAttribute('role') };`, 'saving the original', 90000);
    const dialog = await answerSaveDialog(host, 1, savedPath);
    const shown = itemById.get(filtered.itemId);
    assert.equal(dialog.title, '保存智慧展厅原图');
    assert.equal(dialog.suggestedName, `${shown.title.normalize('NFKC')}-${shown.sourceId}.jpg`);
    const notice = await saving;
    assert.deepEqual(notice, { phase: 'showroom-save-notice is-succeeded', text: '图片已保存showroom-original.jpg', role: 'status' });
    assert.equal(createHash('sha256').update(readFileSync(savedPath)).digest('hex'), shown.sha256, 'the saved original has the catalogue digest');

    // The dark theme (its switch is in the top bar of the other pages).
    const dark = await host.step(`${waitInPage(`!document.querySelector('.showroom-save-notice')`, 10000)}
      location.hash = '#/';
      ${waitInPage(`document.querySelector('[aria-label="切换外观"]')`)}
      for (let i = 0; i < 3 && document.documentElement.getAttribute('data-theme') !== 'dark'; i += 1) {
        document.querySelector('[aria-label="切换外观"]').click();
        await new Promise((r) => setTimeout(r, 300));
      }
      location.hash = '#/showroom';
      ${stageReady()}`, 'the showroom in the dark theme');
    assert.equal(dark.ready, true);
    assert.equal(await host.step(`return document.documentElement.getAttribute('data-theme');`), 'dark');
    await sleep(500);
    shot('dark');
  } finally {
    await host.stop();
  }
});
