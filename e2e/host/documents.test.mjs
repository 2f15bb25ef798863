// The document library and the page-bundle reader in the real host against the demo backend:
// the library filtered, the printed-spread manual in spread mode and at page 37 in single mode,
// zoom and pan, reading progress kept across leaving and coming back. Screenshots in both themes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, visibleWindows, screenshot, artifactsDir, sleep } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const MOBILE = '13800000001';

const setTheme = (theme) => `
  if (document.documentElement.getAttribute('data-theme') !== '${theme}') document.querySelector('[aria-label="切换外观"]').click();
  ${waitInPage(`document.documentElement.getAttribute('data-theme') === '${theme}'`)}
  await new Promise((r) => setTimeout(r, 300));
  return document.documentElement.getAttribute('data-theme');`;

// Every image in the reader's sheet has been decoded.
const sheetReady = `document.querySelector('[data-testid="bundle-sheet"] img') &&
  [...document.querySelectorAll('[data-testid="bundle-sheet"] img')].every((i) => i.dataset.imageState === 'ready')`;

const readerState = `
  const images = [...document.querySelectorAll('[data-testid="bundle-sheet"] img')];
  return { position: document.querySelector('.bundle-reader__position')?.textContent ?? null,
           images: images.map((i) => ({ file: i.getAttribute('src').split('/').pop(), half: i.dataset.half ?? null,
                                        scheme: i.getAttribute('src').split(':')[0], width: i.naturalWidth })),
           zoom: document.querySelector('[aria-label="缩放比例"]')?.textContent ?? null,
           alert: document.querySelector('[role=alert]')?.textContent ?? null };`;

const open = (hash) => `location.hash = ${JSON.stringify(hash)};
  ${waitInPage(sheetReady, 20000)}
  await new Promise((r) => setTimeout(r, 400));
  ${readerState}`;

test('library, manual reader, zoom and pan, reading progress', async () => {
  const server = await startDemoServer();
  const host = startHost({ steps: true });
  mkdirSync(artifactsDir, { recursive: true });
  // The compositor may show a theme switch or a new picture a moment after the page has it.
  const shot = async (name) => {
    await sleep(1200);
    screenshot(join(artifactsDir, `documents-${name}.png`));
  };
  try {
    const session = await signIn(host, server, MOBILE);
    assert.equal(session.signedIn, true, JSON.stringify(session));
    await host.waitFor(() => visibleWindows(host.child.pid).some((w) => w.width >= 1440), 'the revealed window');

    // The library, filtered.
    const library = await host.step(`location.hash = '#/documents';
      ${waitInPage("document.querySelector('.documents-row')")}
      const input = document.querySelector('input[type=search]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '手册');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 300));
      return { rows: [...document.querySelectorAll('.documents-row__title')].map((n) => n.textContent),
               count: document.querySelector('.documents-page__results-heading p').textContent,
               knowledge: !!document.querySelector('a[href="#/knowledge"]') };`, 'the filtered library');
    assert.ok(library.rows.includes('尼芙拉全屋定制技术手册'), JSON.stringify(library));
    assert.ok(library.rows.every((title) => title.length > 0));
    assert.equal(library.count, `${library.rows.length} 项结果`);
    for (const theme of ['light', 'dark']) {
      await host.step(setTheme(theme));
      await shot(`library-${theme}`);
    }

    // The manual in spread mode (the window is wide): the cover spread first.
    const spread = await host.step(open('#/documents/nivra_technical?page=1'), 'the manual in spread mode');
    assert.equal(spread.position, '01 / 58', JSON.stringify(spread));
    assert.deepEqual(spread.images.map((i) => [i.file, i.half]), [['nivra_technical_01.jpg', null]]);
    assert.ok(spread.images[0].width > 0);
    await shot('manual-spread-dark');
    await host.step(setTheme('light'));
    await shot('manual-spread-light');

    // Page 37 by the address, single mode: the right half of the 19th spread image.
    await host.step(`location.hash = '#/documents/nivra_technical?page=37';
      ${waitInPage("document.querySelector('.bundle-reader__position')?.textContent === '19 / 58'")} return true;`);
    const single = await host.step(`
      [...document.querySelectorAll('.bundle-reader__modes button')].find((b) => b.textContent.includes('单页')).click();
      ${waitInPage(sheetReady, 20000)}
      await new Promise((r) => setTimeout(r, 400));
      ${readerState}`, 'page 37 in single mode');
    assert.equal(single.position, '37 / 116', JSON.stringify(single));
    assert.deepEqual(single.images.map((i) => [i.file, i.half]), [['nivra_technical_19.jpg', 'right']]);
    // The reader stays as it is while the catalogue is confirmed in the background.
    await sleep(1500);
    const later = await host.step(readerState);
    assert.deepEqual([later.position, later.images.map((i) => i.half)], ['37 / 116', ['right']], JSON.stringify(later));
    await shot('manual-single-37-light');
    await host.step(setTheme('dark'));
    await shot('manual-single-37-dark');

    // Zoom with the keys, then a pointer drag pans the page.
    const zoomed = await host.step(`
      for (let i = 0; i < 4; i += 1) window.dispatchEvent(new KeyboardEvent('keydown', { key: '+' }));
      await new Promise((r) => setTimeout(r, 200));
      const stage = document.querySelector('.bundle-reader__stage');
      const box = stage.getBoundingClientRect();
      const at = (type, dx) => stage.dispatchEvent(new PointerEvent(type, { pointerId: 7, button: 0, bubbles: true,
        clientX: box.left + box.width / 2 + dx, clientY: box.top + box.height / 2 }));
      at('pointerdown', 0); at('pointermove', 120); at('pointerup', 120);
      await new Promise((r) => setTimeout(r, 300));
      const sheet = document.querySelector('[data-testid="bundle-sheet"]').style.transform;
      ${readerState.replace('return {', 'return { sheet,')}`, 'zooming and panning');
    assert.equal(zoomed.zoom, '200%');
    assert.match(zoomed.sheet, /translate\(120px(, 0px)?\) scale\(2\)/);
    await shot('manual-zoomed-dark');

    // Reading progress: two pages on, leave, come back without a page in the address.
    await host.step(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
      await new Promise((r) => setTimeout(r, 200));
      location.hash = '#/documents';
      ${waitInPage("document.querySelector('.documents-row')")}
      return true;`);
    const restored = await host.step(open('#/documents/nivra_technical'), 'coming back to the manual');
    assert.equal(restored.position, '20 / 58', JSON.stringify(restored));
    const stored = await host.step(`return localStorage.getItem('nivra.document.progress.nivra_technical');`);
    assert.equal(stored, '38');
    await shot('manual-restored-dark');

  } finally {
    await host.stop();
    await server.stop();
  }
});
