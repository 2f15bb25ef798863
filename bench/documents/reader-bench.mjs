// Document reader benchmark: the same UI build in the real host and in headless Chromium (the
// browser preview), both against the demo backend and on the same files.
//  - PDF open: from the address change to page 1 of the 200-page Chinese text PDF painted
//    (download, pdf.js and its worker, the first page drawn, then the next frame);
//  - PDF page turn: from the key press to the next page painted;
//  - page-bundle turn: from the key press to the new spread image of the technical manual shown,
//    with its neighbours preloaded (a pause before each turn lets the preloading finish);
//  - the floor in each reader: one short text inside the page area changed directly, to the next
//    frame (what any repaint of the page area costs in that engine).
// Also prints the medians of the stages the PDF reader marks (bytes, renderer, document, drawn).
// Prints median and p95 per engine and the host's ratio to Chromium.
//
// Needs a test build (build/test, or NIVRA_HOST_BUILD), the demo content and a display; the demo
// server takes fixed ports, so run it under the end-to-end lock:
//   flock <lock> e2e/lib/display.sh node bench/documents/reader-bench.mjs [--opens 8] [--turns 30] [--bundle-turns 12]
import { startHost, visibleWindows } from '../../e2e/lib/host.mjs';
import { startDemoServer } from '../../e2e/lib/demo-server.mjs';
import { signIn } from '../../e2e/lib/signin.mjs';
import { signInPreview } from '../../e2e/lib/a11y.mjs';
import { launchChromium } from '../../e2e/lib/chromium.mjs';
import { startPreviewServer } from '../../e2e/lib/preview-server.mjs';

const argument = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? Number(process.argv[index + 1]) : fallback;
};
const opens = argument('--opens', 8);
const turns = argument('--turns', 30);
const bundleTurns = argument('--bundle-turns', 12);
const PDF_ID = 'nivra-showroom-lighting-standard';
const MANUAL_ID = 'nivra_technical';
// One employee per engine: the backend spaces SMS codes for the same number.
const HOST_MOBILE = '13800000001';
const PREVIEW_MOBILE = '13800000002';

// One script for both engines: an async function body that returns the measured times.
const measure = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  // Resolves as soon as check() holds, looked at on every DOM change.
  const when = (check, what, timeoutMs = 60000) => new Promise((resolve, reject) => {
    if (check()) { resolve(); return; }
    const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); clearTimeout(timer); resolve(); } });
    const timer = setTimeout(() => { observer.disconnect(); reject(new Error('timed out waiting for ' + what)); }, timeoutMs);
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  const renderedPage = () => document.querySelector('[data-testid="pdf-page"]')?.dataset.renderedPage;
  const sheetShows = (file) => {
    const images = [...document.querySelectorAll('[data-testid="bundle-sheet"] img')];
    return images.length > 0 && images.every((i) => i.dataset.imageState === 'ready') && images[0].getAttribute('src').endsWith(file);
  };
  const result = { open: [], turn: [], bundle: [], pdfFloor: [], bundleFloor: [], stages: { open: [], turn: [], bundle: [] } };
  // The reader's own time stamps (pdf-reader:<stage>), in ms after start; absent in builds without them.
  const stageTimes = (start, names) => {
    const times = {};
    for (const name of names) {
      const mark = performance.getEntriesByName('pdf-reader:' + name).pop();
      if (mark && mark.startTime >= start) times[name] = Math.round(mark.startTime - start);
    }
    return times;
  };
  // The floor: one short text inside the page area changed directly (no React), to the next frame.
  const floor = async (selector, into) => {
    // Work the reader does ahead after a turn (the next page drawn, pictures prepared) ends first.
    await sleep(1500);
    const node = document.querySelector(selector);
    const original = node.textContent;
    for (let i = 0; i < 10; i += 1) {
      await sleep(50);
      await painted();
      const start = performance.now();
      node.textContent = i % 2 ? original : original + ' ';
      await painted();
      into.push(performance.now() - start);
    }
    node.textContent = original;
  };

  for (let round = 0; round < ${opens}; round += 1) {
    location.hash = '#/documents';
    await when(() => document.querySelector('.documents-row'), 'the library');
    await sleep(300);
    await painted();
    const start = performance.now();
    location.hash = '#/documents/${PDF_ID}';
    await when(() => renderedPage() === '1', 'page 1');
    const shown = performance.now() - start;
    await painted();
    result.open.push(performance.now() - start);
    result.stages.open.push({ ...stageTimes(start, ['bytes', 'renderer', 'document', 'drawn']), shown: Math.round(shown) });
  }
  await floor('.pdf-reader__position', result.pdfFloor);
  for (let page = 2; page <= ${turns} + 1; page += 1) {
    await sleep(50);
    await painted();
    const start = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
    await when(() => renderedPage() === String(page), 'page ' + page);
    const shown = performance.now() - start;
    await painted();
    result.turn.push(performance.now() - start);
    result.stages.turn.push({ ...stageTimes(start, ['drawn']), shown: Math.round(shown) });
  }

  localStorage.removeItem('nivra.document.progress.${MANUAL_ID}');
  location.hash = '#/documents/${MANUAL_ID}?page=1';
  await when(() => sheetShows('${MANUAL_ID}_01.jpg'), 'the manual');
  for (let spread = 2; spread <= ${bundleTurns} + 1; spread += 1) {
    await sleep(1500);
    await painted();
    const start = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
    const file = '${MANUAL_ID}_' + String(spread).padStart(2, '0') + '.jpg';
    await when(() => sheetShows(file), file);
    const shown = performance.now() - start;
    await painted();
    result.bundle.push(performance.now() - start);
    result.stages.bundle.push({ shown: Math.round(shown) });
  }
  await floor('.bundle-reader__position', result.bundleFloor);
  return result;`;

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, median: at(0.5), p95: at(0.95) };
}

async function inHost(server) {
  const host = startHost({ steps: true });
  try {
    await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width >= 1440), 'the revealed window', 30000);
    const state = await signIn(host, server, HOST_MOBILE);
    if (!state.signedIn) throw new Error(`not signed in: ${state.notice}`);
    return await host.step(measure, 'measuring in the host', 600000);
  } finally {
    await host.stop();
  }
}

async function inChromium(server) {
  const preview = await startPreviewServer();
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1920, height: 1080 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.goto(preview.origin);
    await signInPreview(page, server, PREVIEW_MOBILE);
    return await page.evaluate(`(async () => { ${measure} })()`);
  } finally {
    await browser.close();
    await preview.stop();
  }
}

const server = await startDemoServer();
try {
  const host = await inHost(server);
  console.log(JSON.stringify({ host }));
  const chromium = await inChromium(server);
  console.log(JSON.stringify({ chromium }));
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log('measure | host median | host p95 | Chromium median | Chromium p95 | host / Chromium (median, p95)');
  for (const [label, key] of [
    ['PDF open to page 1 painted', 'open'],
    ['PDF page turn', 'turn'],
    ['page-bundle turn, neighbours preloaded', 'bundle'],
    ['floor: a text change in the PDF reader painted', 'pdfFloor'],
    ['floor: a text change in the bundle reader painted', 'bundleFloor'],
  ]) {
    const h = summary(host[key]);
    const c = summary(chromium[key]);
    console.log(`${label} (n=${h.n}) | ${ms(h.median)} | ${ms(h.p95)} | ${ms(c.median)} | ${ms(c.p95)} | ${(h.median / c.median).toFixed(2)}×, ${(h.p95 / c.p95).toFixed(2)}×`);
  }
  // Medians of the stages (ms after the address change or key press): file bytes, renderer
  // loaded, document opened, page drawn on its canvas, canvas in the page ("shown").
  console.log('stage medians | host | Chromium');
  for (const key of ['open', 'turn', 'bundle']) {
    const names = [...new Set([...host.stages[key], ...chromium.stages[key]].flatMap((entry) => Object.keys(entry)))];
    const medians = (entries) => names.map((name) => `${name} ${summary(entries.map((e) => e[name]).filter((v) => v !== undefined)).median ?? '-'}`).join(', ');
    console.log(`${key} | ${medians(host.stages[key])} | ${medians(chromium.stages[key])}`);
  }
} finally {
  await server.stop();
}
