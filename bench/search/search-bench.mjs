// Search page benchmark in the real host.
//
// 1. Stored content: the time from a keystroke in the search field to the ranked result list on
//    screen (the list names the typed query, then the next animation frame plus a task), typing
//    each query one character at a time. Floor: the same keystroke into a bare input field on the
//    same page with nothing listening.
// 2. Scaled: one search pass (score every entry, rank the matches) over 100,000 entries made from
//    the stored products, cases and documents, run by the host's own web engine with the page's
//    search code. The page shows at most 60 rows whatever the count, so what grows with the entry
//    list is this pass. Floor: a bare pass over the same entries that only tests title.includes.
//    The list's preparation (once per page open) is timed in one piece and in slices as the page
//    runs it: in all, and the longest stretch the page could not run anything else; the list
//    prepared in slices must rank every prefix exactly as the one prepared in one piece.
//
// Needs a test build of the host and the demo server (build/test, or NIVRA_HOST_BUILD), the demo
// content (build/demo-content) and a display; the demo server takes fixed ports, so run it under the
// end-to-end lock:
//   flock <lock> e2e/lib/display.sh node bench/search/search-bench.mjs [--scale 100000] [--rounds 3]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import ts from 'typescript';
import { repoRoot, startHost, visibleWindows } from '../../e2e/lib/host.mjs';
import { startDemoServer } from '../../e2e/lib/demo-server.mjs';
import { setInput, signIn } from '../../e2e/lib/signin.mjs';

const argument = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? Number(process.argv[index + 1]) : fallback;
};
const scale = argument('--scale', 100_000);
const rounds = argument('--rounds', 3);
// --baseline <git revision>: that revision's search code runs the same passes, interleaved with
// this tree's, so a before/after comparison shares one run (and its load).
const baselineIndex = process.argv.indexOf('--baseline');
const baseline = baselineIndex >= 0 ? process.argv[baselineIndex + 1] : null;

// Queries a seller types: a product name, a document title, a feature, a two-part query, a letter.
const QUERIES = ['墨绿静音平开门', '板材与环保材料指南', '展厅', '门板 白色', 'nv', '橱柜'];

// The page's search code as one script the web engine can run (types stripped, exports collected).
const asScript = (name, source) => {
  const code = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 } }).outputText;
  return `const ${name} = (() => { const exports = {}; const module = { exports }; ${code}; return exports; })();`;
};
const SEARCH_PATH = 'src/pages/search/searchIndex.ts';
const searchModule =
  asScript('searchIndex', readFileSync(join(repoRoot, SEARCH_PATH), 'utf8')) +
  (baseline ? asScript('baselineIndex', execFileSync('git', ['show', `${baseline}:${SEARCH_PATH}`], { cwd: repoRoot, encoding: 'utf8' })) : 'const baselineIndex = null;');

const content = (name) => JSON.parse(readFileSync(join(repoRoot, 'build', 'demo-content', 'modules', 'public', `${name}.json`), 'utf8'));

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, median: at(0.5), p95: at(0.95) };
}

const typingStep = (queries, floorOnly) => `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  ${setInput}
  // The list (or the empty message) shows the results of exactly this query.
  const shows = (value) => {
    const list = document.querySelector('.search-page__list');
    if (list) return list.getAttribute('aria-label') === '“' + value + '”的搜索结果';
    return !!document.querySelector('.search-page__empty');
  };
  let input = document.querySelector('.search-page__input');
  if (${floorOnly}) {
    input = document.createElement('input');
    input.style.cssText = 'position:fixed;top:0;left:0;z-index:99';
    document.body.append(input);
  }
  const times = [];
  for (const query of ${JSON.stringify(queries)}) {
    for (let i = 1; i <= query.length; i += 1) {
      const value = query.slice(0, i);
      await painted();
      const start = performance.now();
      setInput(input, value);
      if (!${floorOnly}) {
        const deadline = start + 10000;
        while (!shows(value) && performance.now() < deadline) await new Promise((r) => requestAnimationFrame(r));
      }
      await painted();
      times.push(performance.now() - start);
    }
    setInput(input, '');
    await painted();
    await sleep(50);
  }
  if (${floorOnly}) input.remove();
  return { times, rows: document.querySelectorAll('.search-result').length };`;

const scaledStep = (count, queries) => `
  ${searchModule}
  const content = ${JSON.stringify({ products: content('products'), legacyCases: content('legacy-cases'), documents: content('documents') })};
  const permissions = { canUseShowroom: true, canUseFactoryLive: true, canUseKnowledge: true };
  const base = searchIndex.buildSearchEntries(content, permissions);
  const entries = [];
  for (let i = 0; entries.length < ${count}; i += 1) {
    const entry = base[i % base.length];
    const copy = Math.floor(i / base.length);
    entries.push({ ...entry, id: entry.id + '-x' + copy, title: copy === 0 ? entry.title : entry.title + ' ' + copy });
  }
  // The page prepares its list once when it is built, not per keystroke: timed on its own.
  const prepareStart = performance.now();
  searchIndex.prepareSearchEntries(entries);
  const prepareMs = performance.now() - prepareStart;
  // The same preparation in slices, as the page runs it, on its own copy of the list: how long it
  // takes in all and the longest the page could not run anything else (a chain of zero-delay
  // timers runs beside it; the longest gap between two of them).
  const slicedEntries = searchIndex.prepareSearchEntriesInSlices ? [...entries] : null;
  let sliced = null;
  if (slicedEntries) {
    let ticking = true;
    let last = performance.now();
    let longestGap = 0;
    let slices = 0;
    const tick = () => {
      const now = performance.now();
      longestGap = Math.max(longestGap, now - last);
      last = now;
      if (ticking) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const start = performance.now();
    await searchIndex.prepareSearchEntriesInSlices(slicedEntries, { onProgress: () => { slices += 1; } });
    sliced = { totalMs: performance.now() - start, longestGapMs: longestGap, slices };
    ticking = false;
  }
  // The baseline's own copy of the list (its preparation is kept per list).
  const baselineEntries = baselineIndex ? [...entries] : null;
  let baselinePrepareMs = 0;
  if (baselineIndex) {
    const start = performance.now();
    if (baselineIndex.prepareSearchEntries) baselineIndex.prepareSearchEntries(baselineEntries);
    baselinePrepareMs = performance.now() - start;
  }
  const baselinePass = [];
  const pass = [];
  const floor = [];
  let matched = 0;
  for (const query of ${JSON.stringify(queries)}) {
    for (let i = 1; i <= query.length; i += 1) {
      const value = query.slice(0, i);
      let start = performance.now();
      const outcome = searchIndex.searchEntries(entries, value, 'all');
      pass.push(performance.now() - start);
      matched = Math.max(matched, outcome.counts.all);
      start = performance.now();
      let hits = 0;
      for (const entry of entries) if (entry.title.includes(value)) hits += 1;
      floor.push(performance.now() - start);
      if (slicedEntries) {
        const other = searchIndex.searchEntries(slicedEntries, value, 'all');
        if (other.counts.all !== outcome.counts.all || other.results.some((entry, k) => entry.id !== outcome.results[k].id)) {
          throw new Error('the list prepared in slices ranks "' + value + '" differently');
        }
      }
      if (baselineIndex) {
        start = performance.now();
        const before = baselineIndex.searchEntries(baselineEntries, value, 'all');
        baselinePass.push(performance.now() - start);
        if (before.counts.all !== outcome.counts.all || before.results.some((entry, k) => entry.id !== outcome.results[k].id)) {
          throw new Error('the baseline ranks "' + value + '" differently');
        }
      }
      if (hits < 0) throw new Error('unreachable');
      await new Promise((r) => setTimeout(r, 0));
    }
  }
  return { entries: entries.length, base: base.length, matched, pass, floor, prepareMs, sliced, baselinePass, baselinePrepareMs };`;

const server = await startDemoServer();
const host = startHost({ steps: true });
try {
  await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width >= 1440), 'the revealed window', 30000);
  const state = await signIn(host, server, '13800000001');
  if (!state.signedIn) throw new Error(`not signed in: ${state.notice}`);
  await host.step(`
    location.hash = '#/search';
    const deadline = Date.now() + 120000;
    while (!/已建立 \\d+ 项内容索引/.test(document.querySelector('.search-page__status')?.textContent ?? '')) {
      if (Date.now() > deadline) throw new Error('the index was not built');
      await new Promise((r) => setTimeout(r, 100));
    }
    return true;`, 'the search index', 180000);

  const queries = Array.from({ length: rounds }, () => QUERIES).flat();
  const page = await host.step(typingStep(queries, false), 'typing over the stored content', 600000);
  const bare = await host.step(typingStep(queries, true), 'typing into a bare field', 600000);
  const scaled = await host.step(scaledStep(scale, QUERIES), `searching ${scale} entries`, 900000);

  const ms = (value) => `${value.toFixed(1)} ms`;
  const rows = [
    ['stored content, keystroke to painted results', summary(page.times), summary(bare.times)],
    [`${scaled.entries} entries, one search pass`, summary(scaled.pass), summary(scaled.floor)],
  ];
  if (baseline) rows.push([`${scaled.entries} entries, one search pass, ${baseline}`, summary(scaled.baselinePass), summary(scaled.floor)]);
  console.log(JSON.stringify({ storedEntries: scaled.base, scaledEntries: scaled.entries, mostMatches: scaled.matched, rowsShown: page.rows, prepareMs: Math.round(scaled.prepareMs), ...(scaled.sliced ? { slicedPrepareMs: Math.round(scaled.sliced.totalMs), slicedLongestBlockMs: Math.round(scaled.sliced.longestGapMs), slices: scaled.sliced.slices } : {}), ...(baseline ? { baselinePrepareMs: Math.round(scaled.baselinePrepareMs) } : {}) }));
  console.log('measure | keystrokes | median | p95 | floor median | floor p95 | p95 / floor p95');
  for (const [label, figure, floor] of rows) {
    console.log(`${label} | ${figure.n} | ${ms(figure.median)} | ${ms(figure.p95)} | ${ms(floor.median)} | ${ms(floor.p95)} | ${(figure.p95 / floor.p95).toFixed(1)}×`);
  }
} finally {
  await host.stop();
  await server.stop();
}
