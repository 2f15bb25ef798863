// Content-module client benchmark (page side, in Node): a case-gallery module of about 40 MiB
// loaded through the real ContentModuleClient from a loopback stand-in of the app API's two
// content routes. Prints, as medians over the rounds:
//   - cold load: manifest + module download, bounded read, decode, stored copy written;
//   - time to data from the stored copy: a fresh client (a restarted page) over the same cache,
//     progressive read, until the data is in hand;
//   - background revalidation, unchanged revision: manifest only, until the "validated" event;
//   - background revalidation, new revision: manifest and full download, until "updated";
//   - forced reload answered with 304 (If-None-Match with the stored entity tag);
//   - peak resident memory of this process.
// The decoder is a pass-through (the data as parsed), as the gallery decoder is not part of it.
//
// Run from the repository root:
//   node bench/content-modules/client-bench.mjs [--rounds N] [--mib SIZE] [--data FILE]
// --data takes a JSON file as the module's data (for example a case-gallery catalogue written by
// the demo content generator's --scale option) instead of the generated one.
import { createHash } from 'node:crypto';
import { createServer as createHttpServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { createServer } from 'vite';

const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const MiB = 1024 * 1024;

function option(name, fallback) {
  const index = process.argv.indexOf(name);
  return index >= 0 && process.argv[index + 1] !== undefined ? process.argv[index + 1] : fallback;
}

const rounds = Math.max(1, Number.parseInt(option('--rounds', '3'), 10) || 3);
const targetMiB = Math.min(39.5, Math.max(1, Number(option('--mib', '39')) || 39));
const dataFile = option('--data', null);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Case-gallery-like data of about `bytes` of JSON. */
function galleryData(bytes) {
  const items = [];
  let size = 0;
  for (let index = 0; size < bytes; index += 1) {
    const sha = createHash('sha256').update(`case-${index}`).digest('hex');
    const item = {
      id: `case-${String(index).padStart(6, '0')}`,
      title: `整家实景 · 现代轻奢客厅 ${index}`,
      categoryPath: ['whole-home', 'living-dining', `style-${index % 12}`],
      imageUrl: `https://static.nivra.example/nivra/picture-gallery/2026-08-04-v1/display/${sha.slice(0, 2)}/${sha}.webp`,
      thumbnailUrl: `https://static.nivra.example/nivra/picture-gallery/2026-08-04-v1/thumbnails/${sha.slice(0, 2)}/${sha}.webp`,
      originalUrl: `https://static.nivra.example/nivra/picture-gallery/2026-08-04-v1/originals/${sha.slice(0, 2)}/${sha}.jpg`,
      sha256: sha,
      width: 3840,
      height: 2560,
    };
    size += JSON.stringify(item).length * 1.2;
    items.push(item);
  }
  return { schemaVersion: 1, categories: [], items };
}

/** The app API's manifest and module routes for one module whose revision the bench raises. */
function startApi(data) {
  const state = { revision: 1, body: '', etag: '' };
  const publish = () => {
    state.body = JSON.stringify({ schemaVersion: 1, module: 'case-gallery', revision: state.revision, publishedAt: Date.now(), data });
    state.etag = `"p${state.revision}-${createHash('sha256').update(state.body).digest('hex').slice(0, 16)}"`;
  };
  publish();
  const server = createHttpServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname.endsWith('/content/manifest')) {
      const body = JSON.stringify({
        schemaVersion: 1,
        revision: state.revision,
        publishedAt: 0,
        modules: [{ key: 'case-gallery', revision: state.revision, itemCount: 1, byteSize: Buffer.byteLength(state.body), etag: state.etag }],
      });
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      response.end(body);
      return;
    }
    if (url.pathname.endsWith('/content/modules/case-gallery') && url.searchParams.get('revision') === String(state.revision)) {
      if (request.headers['if-none-match'] === state.etag) {
        response.writeHead(304, { ETag: state.etag });
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(state.body), ETag: state.etag });
      response.end(state.body);
      return;
    }
    response.writeHead(404);
    response.end();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        base: `http://127.0.0.1:${port}/app/v1/nivra/`,
        bytes: () => Buffer.byteLength(state.body),
        newRevision() {
          state.revision += 1;
          publish();
        },
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

const vite = await createServer({
  root: repositoryRoot,
  configFile: join(repositoryRoot, 'vite.config.ts'),
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
  logLevel: 'error',
});

let api;
try {
  const content = await vite.ssrLoadModule('/src/services/contentModules.ts');
  const runtime = await vite.ssrLoadModule('/src/services/runtime.ts');
  const data = dataFile ? JSON.parse(readFileSync(dataFile, 'utf8')) : galleryData(targetMiB * MiB);
  api = await startApi(data);
  if (api.bytes() > content.CASE_GALLERY_MODULE_MAX_BYTES) throw new Error(`the module is ${(api.bytes() / MiB).toFixed(1)} MiB, above the 40 MiB limit`);

  const passThrough = (value) => value;
  const makeClient = (cache) =>
    new content.ContentModuleClient({
      cache,
      fetch: globalThis.fetch,
      memberFetch: globalThis.fetch,
      principal: () => null,
      apiUrl: (path) => new URL(path, api.base).href,
    });
  const nextEvent = (client, type) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no "${type}" event within 120 s`)), 120_000);
      const stop = client.subscribe((event) => {
        if (event.type !== type && event.type !== 'refresh-error' && event.type !== 'access-denied') return;
        stop();
        clearTimeout(timer);
        if (event.type === type) resolve(event);
        else reject(new Error(`"${event.type}" instead of "${type}": ${event.error?.message ?? ''} ${event.error?.cause?.message ?? ''}`));
      });
    });

  const figures = { cold: [], fromStored: [], revalidateUnchanged: [], revalidateNew: [], forced304: [] };
  for (let round = 0; round < rounds; round += 1) {
    const cache = new runtime.MemoryCacheAdapter();
    let started = performance.now();
    const cold = await makeClient(cache).load('case-gallery', passThrough);
    figures.cold.push(performance.now() - started);
    if (cold.source !== 'network') throw new Error(`cold load answered from ${cold.source}`);

    // A restarted page: a new client over the same stored copy.
    let client = makeClient(cache);
    let validated = nextEvent(client, 'validated');
    started = performance.now();
    const stored = await client.load('case-gallery', passThrough, { progressive: true });
    figures.fromStored.push(performance.now() - started);
    if (stored.source !== 'cache') throw new Error(`stored read answered from ${stored.source}`);
    started = performance.now();
    await validated;
    figures.revalidateUnchanged.push(performance.now() - started);

    started = performance.now();
    const forced = await client.load('case-gallery', passThrough, { forceRefresh: true });
    figures.forced304.push(performance.now() - started);
    if (forced.source !== 'cache') throw new Error(`forced reload answered from ${forced.source}`);

    // A new revision published while the page runs: the next progressive read downloads it.
    api.newRevision();
    client = makeClient(cache);
    const updated = nextEvent(client, 'updated');
    await client.load('case-gallery', passThrough, { progressive: true });
    started = performance.now();
    await updated;
    figures.revalidateNew.push(performance.now() - started);
  }

  const ms = (values) => `${median(values).toFixed(1)} ms`;
  console.log(`content-module client, case-gallery module of ${(api.bytes() / MiB).toFixed(1)} MiB, ${rounds} round(s), Node ${process.version}`);
  console.log(`  cold load (download, read, parse, store)        ${ms(figures.cold)}`);
  console.log(`  time to data from the stored copy               ${ms(figures.fromStored)}`);
  console.log(`  background revalidation, unchanged revision     ${ms(figures.revalidateUnchanged)}`);
  console.log(`  background revalidation, new revision           ${ms(figures.revalidateNew)}`);
  console.log(`  forced reload answered with 304                 ${ms(figures.forced304)}`);
  console.log(`  peak resident memory of this process            ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MiB`);
} finally {
  await api?.close();
  await vite.close();
}
