// The smart showroom in the real host with the generator's large case gallery (--scale: 44,000
// pictures, about 3,800 categories), its stored copy present. Prints medians and p95 of
//   - navigation to the first stage picture painted, next to its floor measured in the same run:
//     the page's data from the stored copy (the same loader on a freshly loaded UI) plus the
//     display picture's own load and decode;
//   - a top-category switch to its first thumbnails painted (the rail's new buttons, then the
//     first thumbnail's picture decoded and painted);
//   - a keystroke in the category search to the updated list painted;
// each split into script (the event to React's commit) and frame (the commit to the next painted
// frame), next to the shell's own repaint floor measured in the same run: a one-character change
// inside the page area, painted; and how many thumbnails and elements the page keeps.
// Every step is logged with its time on stderr; a step that runs out leaves a screenshot and the
// web process's state.
//
// Needs a test build (build/test or NIVRA_HOST_BUILD) and a display; takes the demo ports, so run
// it under the end-to-end lock:
//   node tools/demo-content/generate.mjs --scale 44000
//   flock <lock> e2e/lib/display.sh node bench/showroom/page-bench.mjs [--content DIR] [--rounds N]
//     [--navigation-rounds N]   (default: the rounds; 0 measures only switches and keystrokes)
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, repoRoot, screenshot, startHost, visibleWindows } from '../../e2e/lib/host.mjs';
import { startDemoServer } from '../../e2e/lib/demo-server.mjs';
import { signIn, waitInPage } from '../../e2e/lib/signin.mjs';
import { recordVisible, replayBare } from '../lib/bare-floor.mjs';

const argument = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? process.argv[index + 1] : fallback;
};
const rounds = Number(argument('--rounds', '9'));
// Navigation rounds (each reloads the UI twice); 0 measures only the switches and keystrokes.
const navigationRounds = Number(argument('--navigation-rounds', String(rounds)));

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
// A figure next to its bare floor and to the absolute goal (50 ms p95).
const ratio = (name, values, floor) => console.log(`${(name + ' / bare floor').padEnd(44)} median ${(median(values) / median(floor)).toFixed(2)}×   p95 ${(p95(values) / p95(floor)).toFixed(2)}×   (absolute goal: p95 ≤ 50 ms; p95 now ${Math.round(p95(values))} ms)`);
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
const benchStarted = Date.now();
const log = (text) => process.stderr.write(`[${((Date.now() - benchStarted) / 1000).toFixed(1).padStart(6)} s] ${text}\n`);
// The host's processes (the host, WebKit's web and network processes) with their memory and CPU.
const processes = () => {
  try {
    return execFileSync('ps', ['-eo', 'pid,ppid,rss,pcpu,stat,comm', '--no-headers'], { encoding: 'utf8' })
      .split('\n')
      .filter((line) => /nivra-desktop|WebKit/.test(line))
      .map((line) => line.trim().replace(/\s+/g, ' '))
      .join('; ');
  } catch {
    return '';
  }
};
// Every step is logged; one that fails leaves what is needed to tell a busy page from a dead one.
const step = host.step.bind(host);
host.step = async (body, what, timeoutMs) => {
  const started = Date.now();
  log(`${what} …`);
  try {
    const result = await step(body, what, timeoutMs);
    log(`${what}: ${Date.now() - started} ms`);
    return result;
  } catch (error) {
    log(`${what} failed after ${Date.now() - started} ms: ${String(error.message).split('\n')[0]}`);
    log(`processes: ${processes()}`);
    try {
      mkdirSync(artifactsDir, { recursive: true });
      screenshot(join(artifactsDir, 'showroom-bench-stall.png'));
    } catch {
      // no screenshot
    }
    throw error;
  }
};
// The old document is marked, so it cannot answer for the new one. The new document is asked for
// with steps that answer at once: a step still waiting (a promise) when its document is replaced
// is sometimes never answered by the engine ("no longer reachable" at best), and the probe then
// runs no further step. That, not the page, was the stall this bench used to end with after a
// few reloads: the reloaded UI was on screen and idle (docs/benchmarks.md).
const freshDocument = async () => {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    try {
      const state = await host.step(`return window.__benchOldDocument ? 'old' : document.querySelector('.shell-topbar') && window.__nivraE2E ? 'ready' : 'loading';`, 'the reloaded UI', 20_000);
      if (state === 'ready') return true;
    } catch (error) {
      if (!/no longer reachable/.test(String(error.message))) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
};
const reload = async () => {
  for (let attempt = 0; attempt < 5; attempt += 1) {
    await host.step(`window.__benchOldDocument = true; location.hash = '#/'; setTimeout(() => location.reload(), 50); return true;`, 'reloading the UI');
    if (await freshDocument()) {
      log(`reloaded; ${processes()}`);
      return;
    }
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
  for (let round = 0; round < navigationRounds; round += 1) {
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
  // Script: the event to the end of React's commit (its work is done in the event or in a
  // microtask queued by it, so it is over when the next microtask runs). Frame: from there to the
  // next painted frame.
  // The page prepares its catalogue-wide lookups about a second after it is shown; the switches
  // start after that, as a salesperson's first click would.
  const interactions = await host.step(`${afterPaint} ${until} ${recordVisible} ${replayBare}
    await new Promise((resolve) => setTimeout(resolve, 2500));
    // What the page shows after each change, for the bare floor below.
    const page = document.querySelector('.showroom');
    const pageClip = page.getBoundingClientRect();
    const shownAfterSwitch = [recordVisible(page, pageClip)];
    const pictureShown = (image) => !!image && image.complete && image.naturalWidth > 0;
    const tops = [...document.querySelectorAll('.showroom-tops__button')];
    const switches = { total: [], script: [], thumbnail: [] };
    const sizes = [];
    for (let i = 1; i <= ${rounds * 2}; i += 1) {
      const button = tops[i % tops.length];
      const started = performance.now();
      button.click();
      await Promise.resolve();
      switches.script.push(performance.now() - started);
      await until(() => button.getAttribute('aria-pressed') === 'true');
      await afterPaint();
      switches.total.push(performance.now() - started);
      const first = document.querySelector('.showroom-thumbs__button img');
      if (first) {
        await until(() => pictureShown(first), 20000);
        await afterPaint();
        switches.thumbnail.push(performance.now() - started);
      }
      sizes.push({ thumbnails: document.querySelectorAll('.showroom-thumbs__button').length,
        elements: document.querySelector('.showroom').querySelectorAll('*').length,
        document: document.querySelectorAll('*').length,
        items: Number(document.querySelector('.showroom-caption__position')?.textContent.split(' / ')[1] ?? 0) });
      shownAfterSwitch.push(recordVisible(page, pageClip));
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    // The category search inside the largest top category.
    const largest = tops.reduce((a, b) => (parseInt(b.textContent.replace(/\\D/g, ''), 10) > parseInt(a.textContent.replace(/\\D/g, ''), 10) ? b : a));
    largest.click();
    await afterPaint();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const input = document.querySelector('.showroom-filter__search input');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const keystrokes = { total: [], script: [] };
    const listClip = document.querySelector('.showroom-filter__list').getBoundingClientRect();
    const shownInList = [];
    const words = ['室', '居', '三居', '客', '厅', '别墅'];
    for (let i = 0; i < ${rounds * 2}; i += 1) {
      const word = words[i % words.length];
      const list = document.querySelector('.showroom-filter__list');
      const before = list.innerHTML;
      shownInList.push(recordVisible(list, listClip));
      const started = performance.now();
      setValue.call(input, word);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await Promise.resolve();
      keystrokes.script.push(performance.now() - started);
      await until(() => list.innerHTML !== before);
      await afterPaint();
      keystrokes.total.push(performance.now() - started);
      shownInList.push(recordVisible(list, listClip));
      setValue.call(input, '');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await afterPaint();
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    // The shell's floor: one character inside the page area changed and painted, nothing else.
    const marker = document.querySelector('.showroom-heading__eyebrow').appendChild(document.createElement('span'));
    const shell = [];
    for (let i = 0; i < ${rounds * 2}; i += 1) {
      const started = performance.now();
      marker.textContent = String(i % 10);
      await afterPaint();
      shell.push(performance.now() - started);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    marker.remove();
    // The engine's floor for the same visible changes: the same pictures and texts at the same
    // places, swapped in a bare overlay of the page's (or the list's) size, no framework.
    const bareSwitch = await replayBare(shownAfterSwitch, pageClip, afterPaint);
    const bareKeystroke = (await replayBare(shownInList, listClip, afterPaint)).filter((_, i) => i % 2 === 0);
    const leaves = (records) => Math.max(...records.map((record) => record.length));
    return { switches, keystrokes, shell, sizes, largest: largest.textContent, bareSwitch, bareKeystroke,
      leaves: { switch: leaves(shownAfterSwitch), keystroke: leaves(shownInList) } };`, 'switches and keystrokes', 300000);

  console.log(`showroom page, ${content}: ${navigationRounds} navigation rounds, ${rounds * 2} switches and keystrokes`);
  if (navigation.length > 0) {
    figures('navigation → first stage picture painted', navigation);
    figures('floor: stored copy → page data', floorData);
    figures('floor: display picture load and decode', floorImage);
    const floorTotal = floorData.map((value, i) => value + floorImage[i]);
    figures('floor: total', floorTotal);
    console.log(`navigation / floor (medians)                 ${(median(navigation) / median(floorTotal)).toFixed(2)}   (goal: at most 1.50)`);
  }
  figures('top-category switch → rail painted', interactions.switches.total);
  figures('  of which script (click → commit)', interactions.switches.script);
  figures('bare floor: the same pictures and texts swapped', interactions.bareSwitch);
  ratio('top-category switch', interactions.switches.total, interactions.bareSwitch);
  figures('top-category switch → first thumbnail shown', interactions.switches.thumbnail);
  figures('search keystroke → list painted', interactions.keystrokes.total);
  figures('  of which script (input → commit)', interactions.keystrokes.script);
  figures('bare floor: the same rows swapped', interactions.bareKeystroke);
  ratio('search keystroke', interactions.keystrokes.total, interactions.bareKeystroke);
  console.log(`bare floors: at most ${interactions.leaves.switch} pictures and texts per page change, ${interactions.leaves.keystroke} per list change`);
  figures('shell floor: one character in the page area', interactions.shell);
  const most = interactions.sizes.reduce((a, b) => (b.items > a.items ? b : a));
  console.log(`largest list ${most.items} pictures: ${most.thumbnails} thumbnails, ${most.elements} elements in the page, ${most.document} in the document`);
  console.log(`most thumbnails in any list: ${Math.max(...interactions.sizes.map((size) => size.thumbnails))}; largest top category: ${interactions.largest}`);
} finally {
  await host.stop();
  await server.stop();
}
