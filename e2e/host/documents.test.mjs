// The document library and the page-bundle reader in the real host against the demo backend:
// the library filtered, the printed-spread manual in spread mode and at page 37 in single mode,
// zoom and pan, reading progress kept across leaving and coming back, a member-only bundle whose
// pages come through download tickets; a public PDF in Chinese whose
// unembedded font needs the served character maps, a protected PDF through its download ticket,
// a stored Markdown article and the brand brochure. Screenshots in both themes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, visibleWindows, screenshotWhenPainted, artifactsDir, sleep } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const MOBILE = '13800000001';

const setTheme = (theme) => `
  if (document.documentElement.getAttribute('data-theme') !== '${theme}') document.querySelector('[aria-label="切换外观"]').click();
  ${waitInPage(`document.documentElement.getAttribute('data-theme') === '${theme}'`)}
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

// Opens a PDF document and waits for the page to be drawn; counts the text's dark pixels on the sheet.
const openPdf = (hash, page) => `location.hash = ${JSON.stringify(hash)};
  ${waitInPage(`document.querySelector('[data-testid="pdf-page"]')?.dataset.renderedPage === '${page}'`, 30000)}
  const canvas = document.querySelector('[data-testid="pdf-page"] canvas');
  const context = canvas.getContext('2d');
  const top = Math.round(canvas.height * 0.08);
  const { data } = context.getImageData(0, top, canvas.width, canvas.height - top);
  let textPixels = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 300) textPixels += 1;
  return { position: document.querySelector('.pdf-reader__position').textContent, width: canvas.width, textPixels,
           shownWidth: canvas.getBoundingClientRect().width * devicePixelRatio };`;

test('library, manual reader, zoom and pan, reading progress', async () => {
  const server = await startDemoServer();
  const host = startHost({ steps: true });
  mkdirSync(artifactsDir, { recursive: true });
  const shot = (name) => screenshotWhenPainted(host, join(artifactsDir, `documents-${name}.png`));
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

    // A member-only bundle: every page image arrives through its download ticket as an object
    // URL, and a page turn shows the next pair.
    const logBefore = server.output.length;
    const privateSheet = (count) => `${sheetReady} && document.querySelectorAll('[data-testid="bundle-sheet"] img[src^="blob:"]').length === ${count}`;
    const training = await host.step(`location.hash = '#/documents/nivra_dealer_training?page=1';
      ${waitInPage(`${privateSheet(2)} || document.querySelector('[role=alert]')`, 30000)}
      ${readerState}`, 'the member-only bundle');
    assert.equal(training.alert, null, JSON.stringify(training));
    assert.equal(training.position, '01 / 04', JSON.stringify(training));
    assert.equal(training.images.length, 2, JSON.stringify(training));
    assert.ok(training.images.every((i) => i.scheme === 'blob' && i.width > 0), JSON.stringify(training));
    const trainingTurned = await host.step(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
      ${waitInPage("document.querySelector('.bundle-reader__position')?.textContent === '02 / 04'")}
      ${waitInPage(`${privateSheet(2)} || document.querySelector('[role=alert]')`, 30000)}
      ${readerState}`, 'turning the member-only bundle');
    assert.equal(trainingTurned.alert, null, JSON.stringify(trainingTurned));
    assert.ok(trainingTurned.images.every((i) => i.scheme === 'blob' && i.width > 0), JSON.stringify(trainingTurned));
    assert.equal(new Set([...training.images, ...trainingTurned.images].map((i) => i.file)).size, 4);
    assert.match(server.output.slice(logBefore), /GET \S*\/content\/assets\/[0-9a-f-]{36}\/download\?ticket=\*\*\* 200/);
    await shot('training-dark');

    // The Chinese text PDF at page 3 by the address: drawn with text (dark pixels on the white
    // sheet below the coloured band), so the character maps and the worker did their work.
    const pdf = await host.step(openPdf('#/documents/nivra-showroom-lighting-standard?page=3', 3), 'the Chinese text PDF');
    assert.equal(pdf.position, '第 3 / 200 页', JSON.stringify(pdf));
    // Drawn at the size it is shown at, in device pixels (nothing scaled away when painting);
    // at that size the text leaves some 450 dark pixels, a page without its text none.
    assert.ok(pdf.width >= 400 && Math.abs(pdf.width - pdf.shownWidth) <= 2 && pdf.textPixels > 300, JSON.stringify(pdf));
    await shot('pdf-chinese-dark');
    const turned = await host.step(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
      ${waitInPage(`document.querySelector('[data-testid="pdf-page"]')?.dataset.renderedPage === '4'`, 20000)}
      return document.querySelector('.pdf-reader__position').textContent;`, 'turning a PDF page');
    assert.equal(turned, '第 4 / 200 页');
    await host.step(setTheme('light'));
    await shot('pdf-chinese-light');

    // A protected PDF: authorised, then downloaded with the ticket from the authorisation.
    const logFrom = server.output.length;
    const privatePdf = await host.step(openPdf('#/documents/nivra-dealer-policy-2026', 1), 'the protected PDF');
    assert.equal(privatePdf.position, '第 1 / 6 页', JSON.stringify(privatePdf));
    assert.ok(privatePdf.textPixels > 1000, JSON.stringify(privatePdf));
    const log = server.output.slice(logFrom);
    const authorised = /POST \S*\/content\/assets\/([0-9a-f-]{36})\/authorize 200/.exec(log);
    assert.ok(authorised, log);
    assert.match(log, new RegExp(`GET \\S*/content/assets/${authorised[1]}/download\\?ticket=\\*\\*\\* 200`));
    await shot('pdf-private-light');

    // The Markdown article stored with the UI, restructured and sanitised.
    const article = await host.step(`location.hash = '#/documents/nivra-lighting-quick-guide';
      ${waitInPage("document.querySelector('.article-reader .markdown-body h1')", 20000)}
      const body = document.querySelector('.article-reader .markdown-body');
      return { h1: body.querySelector('h1').textContent, h2: [...body.querySelectorAll('h2')].map((n) => n.textContent),
               h3: [...body.querySelectorAll('h3')].map((n) => n.textContent), rows: body.querySelectorAll('tbody tr').length,
               items: body.querySelectorAll('li').length, related: document.querySelector('.article-reader__related')?.textContent };`, 'the article');
    assert.deepEqual(article, { h1: '展厅灯光速查卡', h2: ['一、色温与照度', '二、开场检查'], h3: ['🔥 特别提醒：', '✅ 结束讲解：'], rows: 3, items: 3, related: '查看照明设计规范' });
    await shot('article-light');
    await host.step(setTheme('dark'));
    await shot('article-dark');

    // The brand brochure built from the brand content.
    const brochure = await host.step(`location.hash = '#/documents/nivra-brand';
      ${waitInPage("document.querySelector('.brochure-page')", 20000)}
      return [...document.querySelectorAll('.brochure-page__running span:first-child')].map((n) => n.textContent);`, 'the brand brochure');
    assert.ok(brochure.length >= 2 && brochure[0] === `01 / ${String(brochure.length).padStart(2, '0')}`, JSON.stringify(brochure));
    await shot('brochure-dark');

  } finally {
    await host.stop();
    await server.stop();
  }
});
