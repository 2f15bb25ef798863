// Product centre filter benchmark in the real host: the time from a keystroke in the search field
// to the updated grid on screen (React's commit, then style, layout and paint: the next animation
// frame plus a task), over the stored catalogue served by the demo backend and over a scaled
// catalogue published through the backend's admin control. Prints median and p95 per catalogue and
// a floor: the same keystroke into a bare input field on the same page, with nothing listening.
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

// Types each query one character at a time, then clears the field; times every keystroke.
const measureStep = (queries, floorOnly) => `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check, what) => {
    const deadline = Date.now() + 60000;
    while (!check()) { if (Date.now() > deadline) throw new Error('timed out waiting for ' + what); await sleep(25); }
  };
  ${setInput}
  const typeInto = setInput;
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  let input = document.querySelector('.products-search__input');
  if (${floorOnly}) {
    input = document.createElement('input');
    input.style.cssText = 'position:fixed;top:0;left:0;z-index:99';
    document.body.append(input);
  }
  const times = [];
  for (const query of ${JSON.stringify(queries)}) {
    for (let i = 1; i <= query.length; i += 1) {
      await painted();
      const start = performance.now();
      typeInto(input, query.slice(0, i));
      await painted();
      times.push(performance.now() - start);
    }
    typeInto(input, '');
    await painted();
  }
  const cards = document.querySelectorAll('.products-grid > li').length;
  if (${floorOnly}) input.remove();
  return { times, cards, nodes: document.getElementsByTagName('*').length };`;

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
    results.push({ label, products: catalogue.products.length, cards: filter.cards, nodes: filter.nodes, filter: summary(filter.times), floor: summary(floor.times) });
    console.log(JSON.stringify(results.at(-1)));
  }

  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log('catalogue | products | keystrokes | median | p95 | floor median | floor p95 | p95 / floor p95 | DOM elements after');
  for (const r of results) {
    console.log(`${r.label} | ${r.products} | ${r.filter.n} | ${ms(r.filter.median)} | ${ms(r.filter.p95)} | ${ms(r.floor.median)} | ${ms(r.floor.p95)} | ${(r.filter.p95 / r.floor.p95).toFixed(2)}× | ${r.nodes}`);
  }
} finally {
  await host.stop();
  await server.admin('/admin/content/modules/products/publish', { scope: 'public', data: stored });
  await server.stop();
}
