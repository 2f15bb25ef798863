// The smart showroom in the real host with the generator's large case gallery (--scale: 44,000
// pictures, about 3,800 categories), its stored copy present. Prints medians and p95 of
//   - navigation to the first stage picture painted, next to its floor measured in the same run:
//     the page's data from the stored copy (the same loader on a freshly loaded UI) plus the
//     display picture's own load and decode;
//   - a top-category switch to its first thumbnails painted;
//   - a keystroke in the category search to the updated list painted;
// and how many thumbnails and elements the page keeps in the document.
//
// Needs a test build (build/test or NIVRA_HOST_BUILD) and a display; takes the demo ports, so run
// it under the end-to-end lock:
//   node tools/demo-content/generate.mjs --scale 44000
//   flock <lock> e2e/lib/display.sh node bench/showroom/page-bench.mjs [--content DIR] [--rounds N]
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, startHost, visibleWindows } from '../../e2e/lib/host.mjs';
import { startDemoServer } from '../../e2e/lib/demo-server.mjs';
import { signIn, waitInPage } from '../../e2e/lib/signin.mjs';

const argument = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? process.argv[index + 1] : fallback;
};
const rounds = Number(argument('--rounds', '9'));

// The scaled output holds only the JSON catalogues; their picture URLs name the files of the
// regular output. The demo backend serves one folder, so a folder that has both is assembled
// from hard links (no copies): the regular output with the scaled modules and catalogues.
function servedScaleContent(scaled, regular = 'build/demo-content') {
  if (existsSync(join(repoRoot, scaled, 'cdn/nivra/picture-gallery'))) return scaled;
  if (!existsSync(join(repoRoot, regular, 'cdn/nivra/picture-gallery'))) throw new Error(`${scaled} has no pictures and ${regular} does not exist`);
  const served = `${scaled}-served`;
  const at = (folder, path = '') => join(repoRoot, folder, path);
  rmSync(at(served), { recursive: true, force: true });
  execFileSync('cp', ['-al', at(regular), at(served)]);
  rmSync(at(served, 'modules'), { recursive: true });
  execFileSync('cp', ['-al', at(scaled, 'modules'), at(served, 'modules')]);
  const catalogs = 'cdn/nivra/app-content/2026-08-04-v1/catalogs';
  rmSync(at(served, catalogs), { recursive: true });
  execFileSync('cp', ['-al', at(scaled, catalogs), at(served, catalogs)]);
  return served;
}
const content = servedScaleContent(argument('--content', 'build/demo-content-scale'));

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const p95 = (values) => sorted(values)[Math.min(values.length - 1, Math.ceil(values.length * 0.95) - 1)];
const ms = (value) => `${Math.round(value)} ms`;
const figures = (name, values) => console.log(`${name.padEnd(44)} median ${ms(median(values)).padStart(8)}   p95 ${ms(p95(values)).padStart(8)}   (${values.length} runs)`);

// Resolves after the next frame has been painted.
const afterPaint = `const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));`;
const until = `const until = async (condition, timeoutMs = 60000) => {
    const deadline = performance.now() + timeoutMs;
    while (!condition()) {
      if (performance.now() > deadline) {
        const image = document.querySelector('.showroom-stage__image');
        throw new Error('timed out: ' + JSON.stringify({ hash: location.hash, image: image ? [image.dataset.imageState, image.currentSrc, image.complete, image.naturalWidth] : null,
          failure: document.querySelector('.showroom-failure')?.textContent ?? null, busy: !!document.querySelector('[aria-busy="true"]'),
          hint: document.querySelector('.showroom-stage__hint')?.textContent ?? null, empty: !!document.querySelector('.showroom-stage__empty') }));
      }
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
  };`;
const stageReady = `(() => { const image = document.querySelector('.showroom-stage__image');
  return !!image && image.dataset.imageState === 'ready' && image.complete && image.naturalWidth > 0; })()`;

const server = await startDemoServer({ content, startTimeoutMs: 180_000 });
const host = startHost({ steps: true });
// The old document is marked, so the wait below cannot be answered by it before the reload
// happens; a wait that the reload cuts off is asked again in the new document, and a reload that
// did not happen (seen once: the old document stayed) is asked for again.
const freshDocument = async () => {
  for (let attempt = 0; attempt < 3; attempt += 1) {
    try {
      return await host.step(`${waitInPage(`!window.__benchOldDocument && document.querySelector('.shell-topbar') && window.__nivraE2E`, 20000)}
        return !window.__benchOldDocument;`, 'the reloaded UI');
    } catch (error) {
      if (!/no longer reachable/.test(String(error.message))) throw error;
    }
  }
  return false;
};
const reload = async () => {
  for (let attempt = 0; attempt < 5; attempt += 1) {
    await host.step(`window.__benchOldDocument = true; location.hash = '#/'; setTimeout(() => location.reload(), 50); return true;`, 'reloading the UI');
    if (await freshDocument()) return;
  }
  throw new Error('the UI did not reload');
};
try {
  await signIn(host, server, '13800000001');
  await host.waitFor(() => visibleWindows(host.child.pid).some((w) => w.width >= 1440), 'the revealed main window');
  // First visit: downloads the catalogue module and stores it.
  await host.step(`location.hash = '#/showroom'; ${waitInPage(stageReady, 300000)} return true;`, 'the first visit (download)', 400000);

  const navigation = [];
  const floorData = [];
  const floorImage = [];
  for (let round = 0; round < rounds; round += 1) {
    await reload();
    const opened = await host.step(`${afterPaint} ${until}
      const started = performance.now();
      location.hash = '#/showroom';
      await until(() => ${stageReady});
      await afterPaint();
      return { ms: performance.now() - started, url: document.querySelector('.showroom-stage__image').currentSrc };`, 'navigation to the first picture', 300000);
    navigation.push(opened.ms);
    await reload();
    const floor = await host.step(`${afterPaint}
      const { loadShowroomPage } = await window.__nivraE2E.loadShowroomData();
      let started = performance.now();
      const data = await loadShowroomPage({});
      const dataMs = performance.now() - started;
      // The picture the page showed first, so that both see the same cache state.
      const url = ${JSON.stringify(opened.url)};
      started = performance.now();
      const image = new Image();
      image.decoding = 'async';
      await new Promise((resolve, reject) => { image.onload = resolve; image.onerror = reject; image.src = url; });
      await image.decode().catch(() => {});
      return { dataMs, imageMs: performance.now() - started, source: data.source };`, 'the floor', 300000);
    floorData.push(floor.dataMs);
    floorImage.push(floor.imageMs);
  }

  // Category switches and keystrokes on the open page.
  await host.step(`location.hash = '#/showroom'; ${waitInPage(stageReady, 300000)} return true;`, 'the page', 300000);
  const interactions = await host.step(`${afterPaint} ${until}
    const tops = [...document.querySelectorAll('.showroom-tops__button')];
    const switches = [];
    const sizes = [];
    for (let i = 1; i <= ${rounds * 2}; i += 1) {
      const button = tops[i % tops.length];
      const before = document.querySelector('.showroom-thumbs__button')?.getAttribute('aria-label');
      const started = performance.now();
      button.click();
      await until(() => button.getAttribute('aria-pressed') === 'true');
      await afterPaint();
      switches.push(performance.now() - started);
      sizes.push({ thumbnails: document.querySelectorAll('.showroom-thumbs__button').length,
        elements: document.querySelector('.showroom').querySelectorAll('*').length,
        items: Number(document.querySelector('.showroom-caption__position')?.textContent.split(' / ')[1] ?? 0) });
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    // The category search inside the largest top category.
    const largest = tops.reduce((a, b) => (parseInt(b.textContent.replace(/\\D/g, ''), 10) > parseInt(a.textContent.replace(/\\D/g, ''), 10) ? b : a));
    largest.click();
    await afterPaint();
    const input = document.querySelector('.showroom-filter__search input');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const keystrokes = [];
    const words = ['室', '居', '三居', '客', '厅', '别墅'];
    for (let i = 0; i < ${rounds * 2}; i += 1) {
      const word = words[i % words.length];
      const list = document.querySelector('.showroom-filter__list');
      const before = list.innerHTML;
      const started = performance.now();
      setValue.call(input, word);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await until(() => list.innerHTML !== before);
      await afterPaint();
      keystrokes.push(performance.now() - started);
      setValue.call(input, '');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await afterPaint();
    }
    return { switches, keystrokes, sizes, largest: largest.textContent };`, 'switches and keystrokes', 300000);

  console.log(`showroom page, ${content}: ${rounds} rounds`);
  figures('navigation → first stage picture painted', navigation);
  figures('floor: stored copy → page data', floorData);
  figures('floor: display picture load and decode', floorImage);
  const floorTotal = floorData.map((value, i) => value + floorImage[i]);
  figures('floor: total', floorTotal);
  console.log(`navigation / floor (medians)                 ${(median(navigation) / median(floorTotal)).toFixed(2)}   (goal: at most 1.50)`);
  figures('top-category switch → thumbnails painted', interactions.switches);
  figures('search keystroke → list painted', interactions.keystrokes);
  const most = interactions.sizes.reduce((a, b) => (b.items > a.items ? b : a));
  console.log(`largest list ${most.items} pictures: ${most.thumbnails} thumbnails, ${most.elements} elements in the page`);
  console.log(`largest top category: ${interactions.largest}`);
} finally {
  await host.stop();
  await server.stop();
}
