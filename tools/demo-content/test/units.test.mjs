// Unit tests of the generator's building blocks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs } from '../lib/args.mjs';
import { loadProfile, UsageError } from '../lib/config.mjs';
import { Rng } from '../lib/rng.mjs';
import { wrapText, textUnits } from '../lib/svg.mjs';
import { mergeHalvernProductContent } from '../lib/products.mjs';
import { createPool } from '../lib/media.mjs';
import { runGenerator, UUID_V4 } from './helpers.mjs';

test('command line errors are explained in Chinese', () => {
  const cases = [
    [['--seed', 'abc'], /--seed 需要一个整数/],
    [['--seed', '-1'], /--seed 需要一个整数/],
    [['--size', 'huge'], /--size 只能是/],
    [['--scale', '0'], /--scale 必须在 1 到 100000 之间/],
    [['--scale', '100001'], /--scale 必须在 1 到 100000 之间/],
    [['--out'], /--out 缺少取值/],
    [['--bogus'], /未知参数：--bogus/],
  ];
  for (const [argv, message] of cases) {
    assert.throws(() => parseArgs(argv), (error) => error instanceof UsageError && message.test(error.message), argv.join(' '));
  }
  const cwd = path.resolve('any-folder');
  const options = parseArgs(['--seed=5', '--out', 'x', '--scale', '10'], cwd);
  assert.deepEqual([options.seed, options.out, options.scaleOut, options.scale, options.profile], [5, path.join(cwd, 'x'), `${path.join(cwd, 'x')}-scale`, 10, 'demo']);
});

test('the generator exits with code 2 and a Chinese message on a bad argument', async () => {
  await assert.rejects(runGenerator(['--size', 'huge']), (error) => error.code === 2 && /--size 只能是/.test(error.output));
});

test('profile names cannot reach outside the profile folder', async () => {
  for (const name of ['../demo', 'demo/../production', 'Demo', '']) {
    await assert.rejects(loadProfile(name), (error) => error instanceof UsageError && /构建配置名称无效/.test(error.message), name);
  }
  const dir = await mkdtemp(path.join(tmpdir(), 'nivra-profile-'));
  try {
    await assert.rejects(loadProfile('demo', dir), /无法读取构建配置/);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
  const demo = await loadProfile('demo');
  assert.match(demo.origins.contentCdn, /^https:\/\//);
});

test('random streams depend only on seed and name', () => {
  const a = new Rng(42, 'x');
  const b = new Rng(42, 'x');
  const seqA = Array.from({ length: 50 }, () => a.nextUint32());
  assert.deepEqual(Array.from({ length: 50 }, () => b.nextUint32()), seqA);
  assert.notDeepEqual(Array.from({ length: 50 }, () => new Rng(43, 'x').nextUint32()), seqA);
  // Drawing from one fork leaves a sibling fork unchanged.
  const root1 = new Rng(1, 'r');
  const root2 = new Rng(1, 'r');
  root1.fork('gallery').int(0, 100);
  assert.equal(root1.fork('videos').nextUint32(), root2.fork('videos').nextUint32());
  const rng = new Rng(9, 'ids');
  const ids = Array.from({ length: 200 }, () => rng.uuid4());
  assert.ok(ids.every((id) => UUID_V4.test(id)));
  assert.equal(new Set(ids).size, 200);
  for (let i = 0; i < 1000; i += 1) {
    const v = rng.int(3, 7);
    assert.ok(Number.isInteger(v) && v >= 3 && v <= 7);
  }
});

test('text wrapping keeps lines within the width and Latin words whole', () => {
  const text = '柜门铰链均为阻尼铰链，经过 50000 次开合测试，关门过程缓慢安静；PUR 封边 uses moisture-curing glue.';
  const lines = wrapText(text, 10);
  assert.ok(lines.length > 3);
  // A closing punctuation mark may overhang the width by one; it never starts a line.
  for (const line of lines) assert.ok(textUnits(line) <= 11 && !/^[，。、；：]/.test(line), line);
  assert.ok(lines.some((l) => l.includes('50000')) && lines.some((l) => l.includes('moisture-curing')));
  assert.equal(lines.join('').replace(/\s/g, ''), text.replace(/\s/g, ''));
});

test('merging the product line keeps stored products and icons, and recounts systems', () => {
  const base = {
    categories: [
      { id: 'wall-panel', title: '墙板', category: '墙板系列', icon: 'VIEWINAR', itemCount: 99 },
      { id: 'soft-furnishing', title: '旧软装', subtitle: 'old', category: '软装系列', icon: 'SOFT_FURNISHING', itemCount: 0 },
    ],
    materialCollections: [{ id: 'a'.repeat(16), title: '吸塑系列', category: '材质系列', itemCount: 1 }],
    products: [
      { id: 'w1', category: '墙板系列', highlights: [] },
      { id: 'halvern-curtain-01', title: 'stored copy', category: '软装系列', highlights: [] },
    ],
  };
  const lineProduct = (id, category) => ({
    id, category, title: id, highlights: ['h'],
    assets: [{ role: 'hero', label: '主视觉', sortOrder: 0, imageUrl: 'i', thumbnailUrl: 't', imageSha256: 'x', focalX: 0.5 }, { role: 'swatch', sortOrder: 1, imageUrl: 'i2', thumbnailUrl: 't2' }],
  });
  const line = {
    categories: [
      { id: 'soft-furnishing', title: '软装系列', subtitle: 'new', category: '软装系列', icon: 'soft-furnishing', itemCount: 2 },
      { id: 'extra', title: '新系统', category: '新系统', icon: 'x', itemCount: 0 },
    ],
    materialCollections: [],
    products: [lineProduct('halvern-curtain-01', '软装系列'), lineProduct('halvern-curtain-02', '软装系列'), lineProduct('halvern-wall-01', '墙板系列')],
  };
  const merged = mergeHalvernProductContent(base, line);
  assert.deepEqual(merged.products.map((p) => p.id), ['w1', 'halvern-curtain-01', 'halvern-curtain-02', 'halvern-wall-01']);
  assert.equal(merged.products[1].title, 'stored copy');
  assert.deepEqual(merged.categories.map((c) => [c.id, c.icon, c.itemCount, c.subtitle]), [
    ['wall-panel', 'VIEWINAR', 2, undefined], ['soft-furnishing', 'SOFT_FURNISHING', 2, 'new'], ['extra', 'x', 0, undefined],
  ]);
  assert.deepEqual(merged.products[2].assets, [
    { role: 'hero', label: '主视觉', sortOrder: 0, imageUrl: 'i', thumbnailUrl: 't' },
    { role: 'swatch', label: '', sortOrder: 1, imageUrl: 'i2', thumbnailUrl: 't2' },
  ]);
  assert.notEqual(merged.products[2].highlights, line.products[1].highlights, 'highlights are copied');
  assert.equal(merged.materialCollections, base.materialCollections);
});

test('the task pool never runs more tasks at once than its size and keeps their results', async () => {
  const pool = createPool(2);
  let running = 0;
  let peak = 0;
  const results = await Promise.all(Array.from({ length: 8 }, (_, i) => pool(async () => {
    running += 1;
    peak = Math.max(peak, running);
    await new Promise((resolve) => setTimeout(resolve, 5));
    running -= 1;
    if (i === 3) throw new Error('boom');
    return i;
  }).catch((error) => error.message)));
  assert.equal(peak, 2);
  assert.deepEqual(results, [0, 1, 2, 'boom', 4, 5, 6, 7]);
});

test('the Chinese text PDF addresses an unembedded Adobe-GB1 font through its character map, with a true cross-reference table', async () => {
  const { chineseTextPdf, wrapText: wrapPdfText } = await import('../lib/cid-pdf.mjs');
  const bytes = chineseTextPdf({ title: '照明', pages: [{ heading: '第 1 节', paragraphs: ['色温'] }, { heading: '第 2 节', paragraphs: [] }] });
  const text = bytes.toString('latin1');
  assert.ok(text.startsWith('%PDF-1.7\n'));
  assert.match(text, /\/Encoding \/UniGB-UTF16-H/);
  assert.match(text, /\/Registry \(Adobe\) \/Ordering \(GB1\)/);
  assert.doesNotMatch(text, /\/FontFile/);
  // "色温" as UTF-16BE.
  assert.ok(text.includes('<82726E29> Tj'));
  const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)[1]);
  assert.ok(text.startsWith('xref\n', xref));
  const offsets = text.slice(xref).split('\n').slice(3).filter((line) => / 00000 n $/.test(line)).map((line) => Number(line.slice(0, 10)));
  assert.equal(/\/Count (\d+)/.exec(text)[1], '2');
  offsets.forEach((offset, i) => assert.ok(text.startsWith(`${i + 1} 0 obj\n`, offset), `object ${i + 1}`));
  assert.deepEqual(chineseTextPdf({ title: '照明', pages: [{ heading: 'a', paragraphs: [] }] }), chineseTextPdf({ title: '照明', pages: [{ heading: 'a', paragraphs: [] }] }));
  // Chinese characters take a full em, Latin ones half of it.
  assert.deepEqual(wrapPdfText('色温色温ab', 10, 30), ['色温色', '温ab']);
});
