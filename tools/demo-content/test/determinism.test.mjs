// Same inputs give byte-identical output; a current output is left alone; the
// profile changes URLs but not the media; the scale option reuses real media.
// Runs the generator with the small preset in temporary folders.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { runGenerator, listFiles, sha256File, readJson, profileOrigins, fileForUrl } from './helpers.mjs';

let root;
const dirs = (name) => ({ out: path.join(root, name, 'out'), ui: path.join(root, name, 'ui') });
const small = (name, extra = []) => ['--size', 'small', '--out', dirs(name).out, '--ui-root', dirs(name).ui, ...extra];

async function digests(dir, skip = () => false) {
  const result = {};
  for (const rel of (await listFiles(dir)).sort()) {
    if (!skip(rel)) result[rel] = await sha256File(path.join(dir, rel));
  }
  return result;
}
const generatedOnly = (rel) => rel.startsWith('.cache/') || rel === '.demo-content-stamp.json';

before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'nivra-demo-content-'));
  await runGenerator(small('a'));
  await runGenerator(small('b'));
});

after(async () => {
  await rm(root, { recursive: true, force: true });
});

test('two runs with the same seed write byte-identical files', async () => {
  const a = await digests(dirs('a').out, generatedOnly);
  const b = await digests(dirs('b').out, generatedOnly);
  assert.ok(Object.keys(a).length > 1000);
  assert.deepEqual(b, a);
  assert.deepEqual(await digests(dirs('b').ui), await digests(dirs('a').ui));
});

test('a current output is reported as up to date and left unchanged', async () => {
  const before = await digests(dirs('a').out);
  const output = await runGenerator(small('a'));
  assert.match(output, /已是最新/);
  assert.deepEqual(await digests(dirs('a').out), before);
});

test('a deleted file is made again on the next run', async () => {
  const products = await readJson(path.join(dirs('a').ui, 'public', 'content', 'products.json'));
  const origins = await profileOrigins('demo');
  const file = fileForUrl(dirs('a').out, origins, products.products[0].imageUrl);
  const digest = await sha256File(file);
  await rm(file);
  const output = await runGenerator(small('a'));
  assert.doesNotMatch(output, /已是最新/);
  assert.equal(await sha256File(file), digest);
});

test('another profile changes every URL origin but none of the media', async () => {
  const { out, ui } = dirs('b');
  const mediaBefore = await digests(path.join(out, 'cdn'), (rel) => rel.endsWith('.json'));
  await runGenerator(small('b', ['--profile', 'production']));
  const production = await profileOrigins('production');
  const products = await readJson(path.join(ui, 'public', 'content', 'products.json'));
  for (const p of products.products) {
    assert.equal(new URL(p.imageUrl).origin, production.contentCdn);
    // The picture behind the production URL is there.
    await readFile(fileForUrl(out, production, p.imageUrl));
  }
  const stored = await readFile(path.join(ui, 'public', 'content', 'videos.json'), 'utf8');
  assert.ok(!stored.includes('127.0.0.1'), 'no demo origin is left in the stored files');
  assert.deepEqual(await digests(path.join(out, 'cdn'), (rel) => rel.endsWith('.json')), mediaBefore);
});

test('another seed gives other pictures', async () => {
  await runGenerator(small('c', ['--seed', '7']));
  const a = await readJson(path.join(dirs('a').out, 'modules', 'public', 'case-gallery.json'));
  const c = await readJson(path.join(dirs('c').out, 'modules', 'public', 'case-gallery.json'));
  assert.notDeepEqual(c.items.map((i) => i.sha256), a.items.map((i) => i.sha256));
});

test('the scale option writes large catalogues that reuse the regular media', async () => {
  const scaleOut = path.join(root, 'scale');
  await runGenerator(['--out', dirs('a').out, '--scale', '3000', '--scale-out', scaleOut]);
  const summary = await readJson(path.join(scaleOut, 'summary.json'));
  assert.deepEqual(summary.counts.galleryImages, 3000);
  assert.equal(summary.counts.products, 600);
  assert.equal(summary.counts.caseVideos, 1500);
  assert.equal(summary.mediaBackedByFiles, true);
  const gallery = await readJson(path.join(scaleOut, 'modules', 'public', 'case-gallery.json'));
  const origins = await profileOrigins('demo');
  assert.equal(new Set(gallery.items.map((i) => i.id)).size, 3000);
  for (const item of gallery.items.slice(0, 200)) await readFile(fileForUrl(dirs('a').out, origins, item.originalUrl));
  const index = await readJson(path.join(scaleOut, 'modules', 'index.json'));
  assert.deepEqual(index.modules.map((m) => [m.key, m.itemCount]), [['products', 600], ['case-gallery', 3000], ['case-videos', 1500]]);
});

test('a foreign non-empty output folder is refused and left untouched', async () => {
  const foreign = path.join(root, 'foreign');
  await mkdir(foreign, { recursive: true });
  await writeFile(path.join(foreign, 'notes.txt'), 'keep me');
  await assert.rejects(runGenerator(['--size', 'small', '--out', foreign, '--ui-root', path.join(root, 'foreign-ui')]), (error) => {
    assert.equal(error.code, 2);
    assert.match(error.output, /不是空目录/);
    return true;
  });
  assert.deepEqual(await listFiles(foreign), ['notes.txt']);
});
