// Product centre filter benchmark in the real host: the time from a keystroke in the search field
// to the updated grid on screen (React's commit, then style, layout and paint: the next animation
// frame plus a task), over the stored catalogue served by the demo backend and over a scaled
// catalogue published through the backend's admin control. Prints median and p95 per catalogue,
// the goal (p95 at most 50 ms) and two floors measured in the same run: a bare page in the same
// host making the same visible change (the same number of equally sized cards with pictures
// replaced per keystroke, plain DOM, no framework), to which the page's figures are given as
// ratios, and a keystroke into a bare input field with nothing listening.
//
// Needs a test build of the host and the demo server (build/test, or NIVRA_HOST_BUILD), the demo
// content (build/demo-content) and a display; the demo server takes fixed ports, so run it under the
// end-to-end lock:
//   flock <lock> e2e/lib/display.sh node bench/products/filter-bench.mjs [--scale 20000] [--rounds 40]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, startHost, visibleWindows } from '../../e2e/lib/host.mjs';
import { startDemoServer } from '../../e2e/lib/demo-server.mjs';
import { setInput, signIn } from '../../e2e/lib/signin.mjs';

const argument = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? Number(process.argv[index + 1]) : fallback;
};
const scale = argument('--scale', 20_000);
const rounds = argument('--rounds', 40);

const stored = JSON.parse(readFileSync(join(repoRoot, 'build', 'demo-content', 'modules', 'public', 'products.json'), 'utf8'));

/**
 * The stored catalogue repeated up to `count` products, each copy with its own id and subtitle.
 * Copies keep only what a card shows (title, subtitle, category, thumbnail): full copies of
 * 20,000 products would exceed the 8 MiB module limit and the client would keep its stored copy.
 */
function scaledCatalogue(count) {
  const products = [...stored.products];
  for (let index = 0; products.length < count; index += 1) {
    const base = stored.products[index % stored.products.length];
    const copy = Math.floor(index / stored.products.length) + 1;
    products.push({
      id: `${base.id}-x${copy}`,
      title: base.title,
      subtitle: `${base.subtitle} · X${copy}`,
      category: base.category,
      thumbnailUrl: base.thumbnailUrl,
    });
  }
  const catalogue = { ...stored, products };
  const bytes = Buffer.byteLength(JSON.stringify(catalogue));
  if (bytes > 8 * 1024 * 1024) throw new Error(`the scaled catalogue (${bytes} bytes) exceeds the 8 MiB module limit`);
  return catalogue;
}

const PAGE_HELPERS = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  ${setInput}
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));`;

// Types each query one character at a time, then clears the field; times every keystroke. With
// `bareInput` the keystrokes go into a bare field fixed over the title bar instead (nothing
// listens). For the page itself it also records, per keystroke, the cards on screen and how many
// of their places show another card (new or moved there), which is the visible change the bare
// card floor below repeats.
const measureStep = (queries, bareInput) => `${PAGE_HELPERS}
  let input = document.querySelector('.products-search input');
  if (${bareInput}) {
    input = document.createElement('input');
    input.style.cssText = 'position:fixed;top:0;left:0;z-index:99';
    document.body.append(input);
  }
  const grid = () => document.querySelector('.products-grid');
  let scroller = grid()?.parentElement;
  while (scroller && !/auto|scroll/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  const view = (scroller ?? document.documentElement).getBoundingClientRect();
  const onScreen = () => [...document.querySelectorAll('.products-grid > li')].filter((cell) => {
    const box = cell.getBoundingClientRect();
    return box.bottom > view.top && box.top < view.bottom && box.width > 0;
  });
  const first = onScreen()[0];
  const cell = first ? first.getBoundingClientRect() : null;
  const geometry = cell && {
    left: cell.left, top: cell.top, width: cell.width, height: cell.height,
    columns: onScreen().filter((c) => c.getBoundingClientRect().top === cell.top).length,
    pitchX: (onScreen()[1]?.getBoundingClientRect().left ?? cell.right) - cell.left,
    pitchY: Number.parseFloat(getComputedStyle(grid()).rowGap || '0') + cell.height,
    bottom: view.bottom,
  };
  const pictures = new Set();
  // On-screen cards in order: a slot counts as changed when it shows another card than before,
  // whether a new element or one moved there (a filter that drops a card moves those after it).
  let before = onScreen();
  const times = [];
  const changes = [];
  for (const query of ${JSON.stringify(queries)}) {
    for (let i = 1; i <= query.length; i += 1) {
      await painted();
      const start = performance.now();
      setInput(input, query.slice(0, i));
      await painted();
      times.push(performance.now() - start);
      if (!${bareInput}) {
        const now = onScreen();
        changes.push({ shown: now.length, changed: now.filter((c, slot) => c !== before[slot]).length });
        for (const image of document.querySelectorAll('.products-grid img')) if (image.currentSrc) pictures.add(image.currentSrc);
        before = now;
      }
    }
    setInput(input, '');
    await painted();
    before = onScreen();
  }
  const cards = document.querySelectorAll('.products-grid > li').length;
  if (${bareInput}) input.remove();
  return { times, changes, geometry, pictures: [...pictures], cards, nodes: document.getElementsByTagName('*').length };`;

// The engine's own cost of the page's visible change: the app hidden, a bare layer at the grid's
// place with cells of the same size (fixed, contained boxes with a picture, an index and two lines
// of text, built by plain DOM calls), and per keystroke the same number of cards replaced by new
// elements with other pictures (loaded by the page before, decoded before the keystroke) and the
// same number left on screen. A card that only moved counts as replaced: its place shows another
// picture and text.
const cardFloorStep = (plan) => `${PAGE_HELPERS}
  const plan = ${JSON.stringify(plan)};
  const g = plan.geometry;
  const root = document.getElementById('root');
  const layer = document.createElement('div');
  layer.style.cssText = 'position:fixed;inset:0;z-index:99;background:var(--bg);contain:strict';
  document.body.append(layer);
  root.style.visibility = 'hidden';
  const slots = Math.max(...plan.changes.map((c) => c.shown), 1);
  const cells = [];
  let picture = 0;
  const card = (index) => {
    const cell = document.createElement('div');
    const x = g.left + (index % g.columns) * g.pitchX;
    const y = g.top + Math.floor(index / g.columns) * g.pitchY;
    cell.style.cssText = 'position:absolute;left:' + x + 'px;top:' + y + 'px;width:' + g.width + 'px;height:' + g.height + 'px;contain:strict;padding:4px;box-sizing:border-box';
    const box = document.createElement('div');
    box.style.cssText = 'display:flex;flex-direction:column;height:100%;overflow:hidden;border:1px solid var(--line);border-radius:var(--radius);background:var(--surface)';
    const frame = document.createElement('div');
    frame.style.cssText = 'position:relative;aspect-ratio:1;background:var(--surface-2)';
    const image = document.createElement('img');
    image.src = plan.pictures[picture++ % plan.pictures.length];
    image.style.cssText = 'width:100%;height:100%;object-fit:contain';
    const badge = document.createElement('span');
    badge.textContent = String(index + 1).padStart(2, '0');
    badge.style.cssText = 'position:absolute;top:10px;left:10px;padding:3px 8px;border-radius:999px;background:var(--surface);font-size:11px';
    frame.append(image, badge);
    const text = document.createElement('div');
    text.style.cssText = 'padding:12px 40px 14px 14px;font-size:12px;line-height:18px';
    text.textContent = '系列 ' + picture;
    const title = document.createElement('div');
    title.style.cssText = 'font-size:15px;line-height:22px;font-weight:600';
    title.textContent = '产品 ' + picture;
    text.append(title);
    box.append(frame, text);
    cell.append(box);
    return cell;
  };
  for (let index = 0; index < slots; index += 1) {
    cells.push(card(index));
    layer.append(cells[index]);
  }
  // Let the pictures load and decode once, as the page's own were before its run.
  await Promise.all(cells.map((cell) => cell.querySelector('img').decode().catch(() => {})));
  const times = [];
  let showing = slots;
  for (const { shown, changed } of plan.changes) {
    // The new cards are built and their pictures decoded before the keystroke, outside the time.
    const next = [];
    for (let index = 0; index < changed; index += 1) next.push(card(index));
    await Promise.all(next.map((cell) => cell.querySelector('img').decode().catch(() => {})));
    await painted();
    const start = performance.now();
    next.forEach((cell, index) => {
      cells[index].replaceWith(cell);
      cells[index] = cell;
    });
    if (shown !== showing) {
      for (let index = 0; index < slots; index += 1) cells[index].style.visibility = index < shown ? 'visible' : 'hidden';
      showing = shown;
    }
    await painted();
    times.push(performance.now() - start);
  }
  layer.remove();
  root.style.visibility = '';
  return { times };`;

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, median: at(0.5), p95: at(0.95) };
}

const QUERIES = ['吸塑系列', 'nv-d1', '橡木', '胡桃木饰面', 'x12', '门'];
const queries = Array.from({ length: Math.ceil(rounds / 20) }, () => QUERIES).flat();

const server = await startDemoServer();
const host = startHost({ steps: true });
try {
  await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width >= 1440), 'the revealed window', 30000);
  const state = await signIn(host, server, '13800000001');
  if (!state.signedIn) throw new Error(`not signed in: ${state.notice}`);

  const results = [];
  for (const [label, catalogue] of [['stored', stored], [`scaled ${scale}`, scaledCatalogue(scale)]]) {
    if (catalogue !== stored) {
      const answer = await server.admin('/admin/content/modules/products/publish', { scope: 'public', data: catalogue });
      if (answer.status !== 200) throw new Error(answer.body);
    }
    await host.step(`
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      location.hash = '#/';
      await sleep(300);
      location.hash = '#/products';
      const deadline = Date.now() + 120000;
      for (let round = 0; ; round += 1) {
        // A focus makes the page check its modules (at most every 30 s per module).
        if (round % 25 === 0) window.dispatchEvent(new Event('focus'));
        const status = document.querySelector('.content-refresh-status button');
        if (status) status.click();
        const number = document.querySelector('.products-toolbar__number');
        if (number && Number(number.textContent) === ${catalogue.products.length}) break;
        if (Date.now() > deadline) throw new Error('the catalogue did not arrive: ' + number?.textContent);
        await sleep(200);
      }
      return true;`, `the ${label} catalogue`, 180000);
    const filter = await host.step(measureStep(queries, false), `typing over the ${label} catalogue`, 300000);
    const floor = await host.step(measureStep(queries, true), 'typing into a bare field', 300000);
    if (!filter.geometry || filter.pictures.length === 0) throw new Error('no cards on screen to copy for the bare card floor');
    const cardFloor = await host.step(cardFloorStep({ geometry: filter.geometry, changes: filter.changes, pictures: filter.pictures }), 'the bare card floor', 300000);
    const changed = filter.changes.map((c) => c.changed);
    results.push({
      label,
      products: catalogue.products.length,
      cards: filter.cards,
      nodes: filter.nodes,
      changedCards: summary(changed),
      filter: summary(filter.times),
      floor: summary(floor.times),
      cardFloor: summary(cardFloor.times),
    });
    console.log(JSON.stringify(results.at(-1)));
  }

  const ms = (value) => `${value.toFixed(1)} ms`;
  const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
  console.log('Goal: p95 at most 50 ms at 20,000 products. Ratios are to the bare card floor of the same run (the same visible change made by a bare page).');
  console.log('catalogue | products | keystrokes | median | p95 | p95 ≤ 50 ms | bare card floor median / p95 | median / floor | p95 / floor | bare field median / p95 | cards changed median / p95 | DOM elements after');
  for (const r of results) {
    console.log(
      `${r.label} | ${r.products} | ${r.filter.n} | ${ms(r.filter.median)} | ${ms(r.filter.p95)} | ${r.filter.p95 <= 50 ? 'met' : 'not met'} | ` +
        `${ms(r.cardFloor.median)} / ${ms(r.cardFloor.p95)} | ${ratio(r.filter.median, r.cardFloor.median)} | ${ratio(r.filter.p95, r.cardFloor.p95)} | ` +
        `${ms(r.floor.median)} / ${ms(r.floor.p95)} | ${r.changedCards.median} / ${r.changedCards.p95} | ${r.nodes}`,
    );
  }
} finally {
  await host.stop();
  await server.admin('/admin/content/modules/products/publish', { scope: 'public', data: stored });
  await server.stop();
}
