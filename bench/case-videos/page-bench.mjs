// The case videos page in the real host with a catalogue of 10,000 reels (published to the demo
// backend's content service before the client starts; the files are the demo content's real
// MP4 reels, reused). Prints medians and p95 of
//   - a category tab switch to the updated grid painted;
//   - a keystroke in the title search to the updated grid painted, next to its floors: the same
//     keystroke into a bare input field on the same page right after the grid changed, and into
//     a bare field fixed over the title bar once the page is at rest;
//   - a click on a reel to its first frame, next to the same kind of file started in a bare video
//     element of the same web view (each round plays files not played before, so neither side
//     is served from the cache of the other);
// and the elements in the document while scrolled to the middle of 438 and of 1,986 revealed
// reels (the windowed grid keeps only the batches near the viewport). Each timing is also split
// at the moment the page's own work shows in the document (the grid's new titles, the player's
// video element, its first decoded frame), and a second floor shows what any repaint inside the
// page area costs: one character changed in the page's heading, to the next frame.
//
// Needs a test build (build/test or NIVRA_HOST_BUILD), the demo content and a display; takes the
// demo ports, so run it under the end-to-end lock:
//   flock <lock> e2e/lib/display.sh node bench/case-videos/page-bench.mjs [--reels N] [--rounds N]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, startHost, visibleWindows } from '../../e2e/lib/host.mjs';
import { startDemoServer } from '../../e2e/lib/demo-server.mjs';
import { setInput, signIn, waitInPage } from '../../e2e/lib/signin.mjs';
import { recordVisible, replayBare } from '../lib/bare-floor.mjs';

const argument = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? process.argv[index + 1] : fallback;
};
const reels = Number(argument('--reels', '10000'));
const rounds = Number(argument('--rounds', '15'));

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const p95 = (values) => sorted(values)[Math.min(values.length - 1, Math.ceil(values.length * 0.95) - 1)];
const ms = (value) => `${Math.round(value)} ms`;
// A figure next to its bare floor and to the absolute goal (50 ms p95).
const ratio = (name, values, floor) => console.log(`${(name + ' / bare floor').padEnd(46)} median ${(median(values) / median(floor)).toFixed(2)}×   p95 ${(p95(values) / p95(floor)).toFixed(2)}×   (absolute goal: p95 ≤ 50 ms; p95 now ${Math.round(p95(values))} ms)`);
const figures = (name, values) => console.log(`${name.padEnd(46)} median ${ms(median(values)).padStart(8)}   p95 ${ms(p95(values)).padStart(8)}   (${values.length} runs)`);

// The scaled catalogue: the demo reels repeated under new ids and numbered titles.
const demo = JSON.parse(readFileSync(join(repoRoot, 'build/demo-content/modules/public/case-videos.json'), 'utf8'));
const pool = demo.videos;
const playable = demo.categories.filter((category) => pool.some((video) => video.categoryId === category.id));
const videos = Array.from({ length: reels }, (_, i) => {
  const source = pool[i % pool.length];
  const category = playable[i % playable.length];
  return { ...source, id: `bench-reel-${String(i + 1).padStart(6, '0')}`, title: `${category.title} · ${String(i + 1).padStart(6, '0')}`, categoryId: category.id, sourceOrder: i, sourceRefs: undefined };
});
// Some stored entries name their file in the older field (`remoteURL`); the bare element needs
// the address whichever field holds it (an unset address never loads, and its round never ended).
const fileOf = (video) => video.videoUrl ?? video.remoteURL;
videos.forEach((video) => {
  if (!fileOf(video)) throw new Error(`reel ${video.id} names no file`);
});
const catalog = { ...demo, categories: demo.categories, videos };

const afterPaint = `const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));`;
const until = `const until = async (condition, timeoutMs = 60000) => {
    const deadline = performance.now() + timeoutMs;
    while (!condition()) {
      if (performance.now() > deadline) throw new Error('timed out: ' + location.hash + ' ' + document.querySelector('.case-videos__footer-status')?.textContent);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };`;

const server = await startDemoServer();
const published = await server.admin('/admin/content/modules/case-videos/publish', { data: catalog });
if (published.status !== 200) throw new Error(`publishing the scaled catalogue failed: ${published.status} ${published.body}`);
const host = startHost({ steps: true });
try {
  await signIn(host, server, '13800000001');
  await host.waitFor(() => visibleWindows(host.child.pid).some((w) => w.width >= 1440), 'the revealed main window');
  // The module download (several MB through the HTTP bridge) can fail on a busy machine; the page
  // then shows the CDN catalogue, and its refresh action asks the content service again.
  const opened = await host.step(`location.hash = '#/case-videos';
    const scaled = () => document.querySelector('.case-videos__summary')?.textContent.includes('${reels.toLocaleString('en-US')}');
    const notes = [];
    for (let attempt = 0; attempt < 6 && !scaled(); attempt += 1) {
      ${waitInPage(`scaled() || document.querySelector('.content-refresh-status__action:not([disabled])')`, 120000)}
      if (scaled()) break;
      notes.push(document.querySelector('.content-refresh-status')?.textContent ?? '');
      document.querySelector('.content-refresh-status__action').click();
      await new Promise((r) => setTimeout(r, 1000));
    }
    return { summary: document.querySelector('.case-videos__summary').textContent, notes };`, 'the scaled catalogue', 900000);
  if (opened.notes.length) console.log(`refreshes before the scaled catalogue arrived: ${JSON.stringify(opened.notes)}`);
  if (!opened.summary.includes(reels.toLocaleString('en-US'))) throw new Error(`the scaled catalogue did not arrive: ${opened.summary}`);
  console.log(`catalogue: ${opened.summary} (${reels.toLocaleString('en-US')} reels)`);

  // Tab switches: each tab in turn, to its grid painted.
  // What the page area shows before and after each change is kept in the page for the bare floor
  // (the same pictures and texts swapped in a bare overlay of the page area's size).
  const visible = `const scroller = document.querySelector('.case-videos__scroll'); const shownNow = () => recordVisible(scroller, scroller.getBoundingClientRect());`;
  const tabs = [];
  for (let round = 0; round < rounds; round += 1) {
    tabs.push(await host.step(`${afterPaint} ${until} ${recordVisible} ${visible}
      const buttons = [...document.querySelectorAll('[role=tab]')];
      const tab = buttons[${round} % (buttons.length - 1) + 1];
      const title = tab.firstChild.textContent;
      await afterPaint();
      const before = shownNow();
      const started = performance.now();
      tab.click();
      await until(() => document.querySelector('.case-card .case-card__title')?.textContent.startsWith(title) && tab.getAttribute('aria-selected') === 'true');
      const shown = performance.now();
      await afterPaint();
      const total = performance.now() - started;
      (window.__benchShownAroundTab ??= []).push(before, shownNow());
      return { total, script: shown - started };`, 'a tab switch'));
  }
  figures('tab switch → grid painted', tabs.map((t) => t.total));
  figures('  of which: click → new grid in the document', tabs.map((t) => t.script));
  await host.step(`document.querySelector('[role=tab]').click(); return true;`);

  // Search keystrokes: "000", "0001", ... typed one character at a time, and the floor.
  const keystrokes = [];
  const keystrokeScript = [];
  const floor = [];
  const restFloor = [];
  const pageFloor = [];
  for (let round = 0; round < rounds; round += 1) {
    const query = String(round + 1).padStart(6, '0');
    const step = await host.step(`${afterPaint} ${until} ${setInput} ${recordVisible} ${visible}
      const input = document.querySelector('.case-videos__search input');
      const times = [];
      setInput(input, '');
      await until(() => !document.querySelector('.case-videos__search-clear'));
      await afterPaint();
      for (const length of [4, 5, 6]) {
        const text = ${JSON.stringify(query)}.slice(0, length);
        const before = shownNow();
        const started = performance.now();
        setInput(input, text);
        await until(() => [...document.querySelectorAll('.case-card .case-card__title')].slice(0, 3).every((n) => n.textContent.includes(text)) || !!document.querySelector('.case-videos__empty'));
        const inDocument = performance.now();
        await afterPaint();
        times.push({ total: performance.now() - started, script: inDocument - started });
        (window.__benchShownAroundKey ??= []).push(before, shownNow());
      }
      // The floor: the same keystroke into a bare input field of this page.
      const bare = document.createElement('input');
      document.body.append(bare);
      const floor = [];
      for (const text of ['0001', '00012', '000123']) {
        const started = performance.now();
        setInput(bare, text);
        await afterPaint();
        floor.push(performance.now() - started);
      }
      bare.remove();
      // The same keystrokes once the page is at rest (the grid's new covers loaded and drawn),
      // into a field fixed over the title bar, as the product centre's bench measures its own:
      // the floor above follows the grid's change at once, so it also holds that change's tail.
      await new Promise((resolve) => setTimeout(resolve, 600));
      const fixed = document.createElement('input');
      fixed.style.cssText = 'position:fixed;top:0;left:0;z-index:99';
      document.body.append(fixed);
      await afterPaint();
      const restFloor = [];
      for (const text of ['0001', '00012', '000123']) {
        await afterPaint();
        const started = performance.now();
        setInput(fixed, text);
        await afterPaint();
        restFloor.push(performance.now() - started);
      }
      fixed.remove();
      // The page-area floor: one character changed in the page's heading, to the next frame.
      const mark = document.createElement('span');
      document.querySelector('.case-videos__summary').after(mark);
      const pageFloor = [];
      for (const text of ['1', '2', '3']) {
        const started = performance.now();
        mark.textContent = text;
        await afterPaint();
        pageFloor.push(performance.now() - started);
      }
      mark.remove();
      return { times, floor, restFloor, pageFloor };`, 'search keystrokes');
    keystrokes.push(...step.times.map((t) => t.total));
    keystrokeScript.push(...step.times.map((t) => t.script));
    floor.push(...step.floor);
    restFloor.push(...step.restFloor);
    pageFloor.push(...step.pageFloor);
  }
  figures('search keystroke → grid painted', keystrokes);
  figures('  of which: input → new grid in the document', keystrokeScript);
  figures('floor: keystroke into a bare input', floor);
  figures('floor: the same, page at rest, fixed field', restFloor);
  figures('floor: one character changed in the page area', pageFloor);
  // The bare floors: each recorded change (before → after) replayed in a bare overlay.
  const bareFloors = await host.step(`${afterPaint} ${replayBare}
    const clip = document.querySelector('.case-videos__scroll').getBoundingClientRect();
    const pairs = async (records) => (await replayBare(records, clip, afterPaint)).filter((_, i) => i % 2 === 0);
    const most = (records) => Math.max(...records.map((record) => record.length));
    const { __benchShownAroundTab: tab, __benchShownAroundKey: key } = window;
    return { tab: await pairs(tab), key: await pairs(key), leaves: [most(tab), most(key)] };`, 'the bare floors', 300000);
  figures('bare floor: a tab switch\'s pictures and texts', bareFloors.tab);
  ratio('tab switch', tabs.map((t) => t.total), bareFloors.tab);
  figures('bare floor: a keystroke\'s pictures and texts', bareFloors.key);
  ratio('search keystroke', keystrokes, bareFloors.key);
  console.log(`bare floors: at most ${bareFloors.leaves[0]} pictures and texts per tab switch, ${bareFloors.leaves[1]} per keystroke`);
  await host.step(`${setInput} setInput(document.querySelector('.case-videos__search input'), ''); return true;`);

  // Elements while scrolled to the middle of a long revealed list.
  const counts = [];
  for (const target of [438, 1986]) {
    counts.push(await host.step(`${afterPaint} ${until}
      while (document.querySelectorAll('.case-grid__batch').length * 60 < ${target}) {
        const more = document.querySelector('.case-videos__more');
        if (!more) break;
        const before = document.querySelector('.case-videos__footer-status').textContent;
        more.click();
        await until(() => document.querySelector('.case-videos__footer-status').textContent !== before);
      }
      const scroller = document.querySelector('.case-videos__scroll');
      scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
      for (let i = 0; i < 10; i += 1) await afterPaint();
      await new Promise((r) => setTimeout(r, 500));
      return { revealed: document.querySelector('.case-videos__footer-status').textContent,
        elements: document.getElementsByTagName('*').length, cards: document.querySelectorAll('.case-card').length,
        batches: document.querySelectorAll('.case-grid__batch').length, rendered: document.querySelectorAll('.case-grid__batch:not(.is-placeholder)').length };`, 'scrolling to the middle', 300000));
  }
  for (const c of counts) console.log(`scrolled to the middle, ${c.revealed}: ${c.elements} elements, ${c.cards} cards, ${c.rendered} of ${c.batches} batches rendered`);
  await host.step(`document.querySelector('[role=tab]:nth-child(2)').click(); await new Promise((r) => setTimeout(r, 300)); document.querySelector('[role=tab]').click(); await new Promise((r) => setTimeout(r, 300)); return true;`);

  // Click → first frame, and the same kind of file in a bare video element of the same size and
  // place as the player's stage (so both scale the frame alike).
  const page = [];
  const bare = [];
  const pageSplit = { inserted: [], decoded: [] };
  const failures = [];
  const playRounds = Math.min(rounds, Math.floor(pool.length / 2));
  // One round is three steps (the player's first frame, closing it, the bare element), so a round
  // that stalls names its phase, and the page's state is read when it does.
  const firstFrame = `const firstFrame = (video) => new Promise((resolve) => {
      if (video.readyState >= 2) return resolve(null);
      video.addEventListener('loadeddata', () => resolve(null), { once: true });
      video.addEventListener('error', () => resolve('error ' + (video.error?.code ?? '?') + ' ' + (video.error?.message ?? '')), { once: true });
      setTimeout(() => resolve('no frame after 30 s: ready state ' + video.readyState + ', network state ' + video.networkState), 30000);
    });`;
  const pageState = `const video = document.querySelector('video');
    return { hash: location.hash, player: !!document.querySelector('.case-reel'), retry: !!document.querySelector('.video-retry-button'),
      video: video ? { src: video.currentSrc, readyState: video.readyState, networkState: video.networkState, error: video.error?.code ?? null } : null };`;
  const phase = async (body, what) => {
    try {
      return await host.step(body, what, 60000);
    } catch (error) {
      let state;
      try {
        state = JSON.stringify(await host.step(pageState, 'the page state after a stall', 20000));
      } catch {
        state = 'the page did not answer';
      }
      throw new Error(`${error.message.split('\n')[0]}; page state: ${state}`);
    }
  };
  for (let round = 0; round < playRounds; round += 1) {
    // The first frame is decoded when the element has current data (ready state 2 or more). A
    // failed or silent element ends the wait too, with what it reported.
    const opened = await phase(`${afterPaint} ${until} ${firstFrame}
      await afterPaint();
      const card = document.querySelector('.case-card[data-index="${2 * round}"]');
      const started = performance.now();
      card.click();
      await until(() => document.querySelector('.case-reel__video'));
      const inserted = performance.now() - started;
      const fault = await firstFrame(document.querySelector('.case-reel__video'));
      const decoded = performance.now() - started;
      await afterPaint();
      const pageMs = performance.now() - started;
      const r = document.querySelector('.case-reel__video').getBoundingClientRect();
      return { pageMs, inserted, decoded, fault, stage: { left: r.left, top: r.top, width: r.width, height: r.height } };`, `round ${round + 1}: click to the player's first frame`);
    await phase(`${afterPaint} ${until}
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      await until(() => !document.querySelector('.case-reel'));
      await afterPaint();
      return true;`, `round ${round + 1}: closing the player`);
    const { stage } = opened;
    const bareRound = await phase(`${afterPaint} ${firstFrame}
      const video = document.createElement('video');
      video.playsInline = true;
      video.autoplay = true;
      video.preload = 'auto';
      video.style.cssText = 'position:fixed;z-index:5000;background:#000;left:${stage.left}px;top:${stage.top}px;width:${stage.width}px;height:${stage.height}px';
      const started = performance.now();
      video.src = ${JSON.stringify(fileOf(videos[2 * round + 1]))};
      document.body.append(video);
      const fault = await firstFrame(video);
      await afterPaint();
      const bareMs = performance.now() - started;
      video.remove();
      return { bareMs, fault };`, `round ${round + 1}: the bare element's first frame`);
    if (opened.fault || bareRound.fault) {
      failures.push(`round ${round + 1}: page ${opened.fault ?? 'ok'}, bare ${bareRound.fault ?? 'ok'}`);
      continue;
    }
    page.push(opened.pageMs);
    bare.push(bareRound.bareMs);
    pageSplit.inserted.push(opened.inserted);
    pageSplit.decoded.push(opened.decoded);
  }

  for (const failure of failures) console.log(`first-frame round left out: ${failure}`);
  figures('click on a reel → first frame painted', page);
  figures('  of which: click → video element in the document', pageSplit.inserted);
  figures('  of which: click → first frame decoded', pageSplit.decoded);
  figures('bare video element → first frame painted', bare);
  console.log(`first frame ratio: median ${(median(page) / median(bare)).toFixed(2)}×, p95 ${(p95(page) / p95(bare)).toFixed(2)}×`);
} finally {
  await host.stop();
  await server.stop();
}
