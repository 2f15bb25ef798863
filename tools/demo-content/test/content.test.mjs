// Checks the regular demo content (build/demo-content, public/content and the
// compiled-in product line) against the counts and rules the showroom relies
// on. The generator is run first; it returns at once when its output is current.
// The content rules themselves (field limits, trusted media, the document rules
// and the product-line merge) are checked by the UI's own decoders and merge on
// the same files: src/content/generatedContent.test.ts, run by Vitest.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import {
  REPO_ROOT, runGenerator, readJson, profileOrigins, fileForUrl, sha256File, isContentNamed, isTrustedResource, UUID_V4,
} from './helpers.mjs';

const OUT = path.join(REPO_ROOT, 'build', 'demo-content');
const CONTENT = path.join(REPO_ROOT, 'public', 'content');
const TS_MODULE = path.join(REPO_ROOT, 'src', 'content', 'nivraHalvernProductCatalog.generated.ts');

let origins;
const data = {};

async function exists(file) {
  try {
    return (await stat(file)).isFile();
  } catch {
    return false;
  }
}

async function assertFile(url, message) {
  assert.ok(await exists(fileForUrl(OUT, origins, url)), `${message ?? 'missing file for'} ${url}`);
}

/** Reads the product-line data out of the generated TypeScript module. */
function parseHalvernModule(source) {
  const url = source.match(/NIVRA_HALVERN_PRODUCT_CATALOG_URL = ("[^"]+");/);
  const start = source.indexOf('nivraHalvernProductContent: NivraHalvernProductContent = ');
  assert.ok(url && start > 0, 'the generated module exports the URL constant and the content');
  const json = source.slice(source.indexOf('{', start), source.lastIndexOf('}') + 1);
  return { url: JSON.parse(url[1]), content: JSON.parse(json) };
}

before(async () => {
  origins = await profileOrigins('demo');
  await runGenerator(['--profile', 'demo']);
  for (const name of ['products', 'documents', 'videos', 'legacy-cases', 'remote-config', 'generation-summary']) {
    data[name] = await readJson(path.join(CONTENT, `${name}.json`));
  }
  data.halvern = parseHalvernModule(await readFile(TS_MODULE, 'utf8'));
  data.index = await readJson(path.join(OUT, 'modules', 'index.json'));
  data.modules = {};
  for (const entry of data.index.modules) {
    data.modules[entry.key] = {};
    for (const [scope, rel] of Object.entries(entry.scopes)) data.modules[entry.key][scope] = await readJson(path.join(OUT, 'modules', rel));
  }
  data.gallery = await readJson(path.join(OUT, 'cdn', 'nivra', 'app-content', '2026-08-04-v1', 'catalogs', 'NivraCaseGalleryCatalog.json'));
  data.caseVideos = await readJson(path.join(OUT, 'cdn', 'nivra', 'app-content', '2026-08-04-v1', 'catalogs', 'NivraCaseVideoCatalog.json'));
  data.privateAssets = await readJson(path.join(OUT, 'private', 'assets.json'));
  data.corpus = await readJson(path.join(OUT, 'knowledge', 'corpus.json'));
});

describe('stored products and the product line', () => {
  test('seven systems with their ids, icons, names and counts', () => {
    const expected = [
      ['wood-door', 'CARPENTER', '尼芙拉木门系列', 25], ['cabinet', 'INVENTORY2', '柜体系列', 116], ['door-panel', 'GRIDVIEW', '门板系列', 182],
      ['wall-panel', 'VIEWINAR', '墙板系列', 26], ['soft-furnishing', 'SOFT_FURNISHING', '软装系列', 0], ['finished-products', 'FINISHED_PRODUCTS', '成品系列', 59],
      ['hardware', 'HARDWARE', '五金系列', 0],
    ];
    assert.deepEqual(data.products.categories.map((c) => [c.id, c.icon, c.category, c.itemCount]), expected);
    for (const c of data.products.categories) assert.equal(c.itemCount, data.products.products.filter((p) => p.category === c.category).length, c.id);
  });

  test('15 material collections and 408 products from three sources', () => {
    const { products, materialCollections, summary } = data.products;
    assert.equal(materialCollections.length, 15);
    assert.ok(materialCollections.every((c) => /^[0-9a-f]{16}$/.test(c.id) && c.category === '材质系列'));
    assert.equal(new Set(materialCollections.map((c) => c.id)).size, 15);
    assert.equal(products.length, 408);
    assert.equal(new Set(products.map((p) => p.id)).size, 408, 'product ids are unique');
    const bySource = (s) => products.filter((p) => p.source === s);
    assert.deepEqual([bySource('website').length, bySource('material').length, bySource('finished-product').length], [94, 255, 59]);
    assert.ok(bySource('material').every((p) => p.isMaterialSample && materialCollections.some((c) => c.title === p.collection)));
    assert.equal(new Set(bySource('finished-product').map((p) => p.collection)).size, 6);
    assert.ok(products.every((p) => p.highlights.length === 3 && p.imageResource === null));
    for (const c of materialCollections) assert.equal(c.itemCount, products.filter((p) => p.collection === c.title).length, c.title);
    assert.deepEqual(summary, {
      categoryCount: 7, websiteProductCount: 94, materialProductCount: 255, materialCollectionCount: 15, finishedProductCount: 59, finishedCollectionCount: 6, totalProductCount: 408,
    });
  });

  test('product pictures lie in the folders of their source and are named by their digest', async () => {
    const dirs = {
      website: '/nivra/app-content/2026-08-04-v1/products/',
      material: '/nivra/material-textures/2026-07-24-v1/',
      'finished-product': '/nivra/product-catalog/2026-08-10-v1/',
    };
    for (const p of data.products.products) {
      for (const url of [p.imageUrl, p.thumbnailUrl].filter((u) => u !== null)) {
        assert.ok(new URL(url).pathname.startsWith(dirs[p.source]), `${p.id}: ${url}`);
        assert.ok(url.endsWith('.webp'));
        assert.ok(await isContentNamed(fileForUrl(OUT, origins, url)), `${url} is named by its content`);
      }
    }
  });

  test('the compiled-in product line: 2 systems, 37 products, 241 pictures', async () => {
    const { url, content } = data.halvern;
    assert.equal(url, new URL('/nivra/product-catalog/2026-08-14-halvern-v1/catalog.json', origins.contentCdn).href);
    assert.deepEqual(content.categories.map((c) => [c.id, c.category, c.itemCount, c.icon]), [['soft-furnishing', '软装系列', 35, 'soft-furnishing'], ['wall-panel', '墙板系列', 2, 'wall-panel']]);
    assert.deepEqual(content.materialCollections, []);
    assert.equal(content.products.length, 37);
    assert.deepEqual(content.products.map((p) => p.sortOrder), [...Array(37).keys()]);
    assert.ok(content.products.every((p) => /^halvern-(curtain|wallcloth|wallpaper|wall)-/.test(p.id)));
    assert.ok(content.products.every((p) => ['窗帘', '墙布', '墙纸', '艺术墙板', '艺术墙景'].includes(p.collection) && ['哈尔文软装', '哈尔文艺术墙板'].includes(p.source)));
    const assets = content.products.flatMap((p) => p.assets);
    const count = (role, label) => assets.filter((a) => a.role === role && label.test(a.label)).length;
    assert.deepEqual([assets.length, count('hero', /^主视觉$/), count('gallery', /^场景\d+$/), count('swatch', /^花色\d+$/), count('style', /^款式示意$/)], [241, 37, 73, 130, 1]);
    for (const p of content.products) {
      assert.equal(p.assets[0].role, 'hero');
      assert.equal(p.imageUrl, p.assets[0].imageUrl);
      assert.equal(p.thumbnailUrl, p.assets[0].thumbnailUrl);
    }
    for (const a of assets) {
      assert.deepEqual([a.thumbnailWidth, a.thumbnailHeight, a.focalX, a.focalY], [960, 720, 0.5, 0.5]);
      assert.ok(new URL(a.imageUrl).pathname.startsWith('/nivra/product-catalog/2026-08-14-halvern-v1/display/'));
      assert.ok(new URL(a.thumbnailUrl).pathname.startsWith('/nivra/product-catalog/2026-08-14-halvern-v1/thumbnails/'));
      assert.ok(a.imageUrl.endsWith(`/${a.imageSha256.slice(0, 2)}/${a.imageSha256}.webp`));
      assert.equal(await sha256File(fileForUrl(OUT, origins, a.imageUrl)), a.imageSha256);
      assert.equal(await sha256File(fileForUrl(OUT, origins, a.thumbnailUrl)), a.thumbnailSha256);
    }
    await assertFile(url, 'the published product-line catalogue');
  });
});

describe('case gallery catalogue', () => {
  test('schema 2 with the root and the eight built-in top categories', () => {
    const g = data.gallery;
    assert.equal(g.schemaVersion, 2);
    assert.equal(g.rootCategoryId, 'nivra-picture-root');
    const root = g.categories.find((c) => c.id === g.rootCategoryId);
    assert.deepEqual([root.parentId, root.title, root.depth], [null, '全部图片', 0]);
    const tops = g.categories.filter((c) => c.parentId === root.id);
    assert.deepEqual(tops.map((c) => [c.id, c.title]), [
      ['20371064', '门墙柜'], ['20322107', '风格一'], ['20322116', '风格二'], ['20322109', '空间'],
      ['20322113', '功能件'], ['20322115', '五金件'], ['21233899', '设计案例'], ['21349651', '工艺展示'],
    ]);
    assert.deepEqual(g.featuredCategoryIds, tops.map((c) => c.id));
    assert.equal(typeof g.catalogVersion, 'string');
    assert.equal(typeof g.brand, 'string');
    assert.deepEqual([g.source.categoryCount, g.source.imageCount], [g.categories.length, g.items.length]);
    assert.deepEqual(data.modules['case-gallery'].public, g, 'the content module holds the same catalogue');
  });

  test('a tree of at least five levels whose counts add up', () => {
    const g = data.gallery;
    const byId = new Map(g.categories.map((c) => [c.id, c]));
    assert.equal(byId.size, g.categories.length, 'category ids are unique');
    const children = new Map();
    for (const c of g.categories) {
      if (c.parentId !== null) {
        assert.ok(byId.has(c.parentId), `parent of ${c.id}`);
        children.set(c.parentId, [...(children.get(c.parentId) ?? []), c]);
      }
      // Following the parents reaches the root without a cycle.
      const seen = new Set();
      let cursor = c;
      while (cursor.parentId !== null) {
        assert.ok(!seen.has(cursor.id));
        seen.add(cursor.id);
        cursor = byId.get(cursor.parentId);
      }
      assert.equal(cursor.id, g.rootCategoryId);
      assert.equal(c.path.length, c.depth);
      assert.equal(c.isLeaf, !g.categories.some((x) => x.parentId === c.id));
    }
    assert.ok(Math.max(...g.categories.map((c) => c.depth)) >= 5);
    const direct = new Map();
    for (const item of g.items) direct.set(item.categoryId, (direct.get(item.categoryId) ?? 0) + 1);
    const total = (c) => (direct.get(c.id) ?? 0) + (children.get(c.id) ?? []).reduce((n, k) => n + total(k), 0);
    for (const c of g.categories) {
      assert.equal(c.directCount, direct.get(c.id) ?? 0, c.id);
      assert.equal(c.totalCount, total(c), c.id);
    }
    const leafSizes = new Set(g.categories.filter((c) => c.isLeaf).map((c) => c.directCount));
    assert.ok(leafSizes.has(0) && Math.max(...leafSizes) > 96 && leafSizes.size > 10, 'leaves of varying size, one empty, one above 96');
  });

  test('at least 1,500 pictures, each with three variants and the original digest', async () => {
    const g = data.gallery;
    assert.ok(g.items.length >= 1500);
    assert.equal(new Set(g.items.map((i) => i.id)).size, g.items.length, 'item ids are unique');
    const categories = new Set(g.categories.map((c) => c.id));
    for (const item of g.items) {
      assert.ok(categories.has(item.categoryId));
      for (const url of [item.thumbnailUrl, item.displayUrl, item.originalUrl]) {
        assert.ok(isTrustedResource(url, origins, '/nivra/picture-gallery/') && !url.includes('?'), url);
        assert.equal(new URL(url).href, url, 'canonical form');
      }
      assert.match(item.sha256, /^[0-9a-f]{64}$/);
      assert.ok(item.originalUrl.endsWith(`/${item.sha256}.jpg`));
      const original = await readFile(fileForUrl(OUT, origins, item.originalUrl));
      assert.deepEqual([...original.subarray(0, 3)], [0xff, 0xd8, 0xff]);
      assert.ok(await isContentNamed(fileForUrl(OUT, origins, item.displayUrl)));
      assert.ok(await isContentNamed(fileForUrl(OUT, origins, item.thumbnailUrl)));
      assert.ok(item.pixelWidth > item.displayWidth && item.displayWidth > item.thumbnailWidth);
    }
  });
});

describe('videos', () => {
  const checkMp4 = async (url) => {
    const bytes = await readFile(fileForUrl(OUT, origins, url));
    assert.ok(bytes.length >= 1024, `${url} is at least 1 KiB`);
    assert.equal(bytes.subarray(4, 8).toString('latin1'), 'ftyp', `${url} is an MP4 file`);
  };

  test('the stored videos file: categories, 8 brand videos, 15 case videos', async () => {
    const v = data.videos;
    assert.deepEqual(v.brandCategories.map((c) => [c.id, c.title]), [['brand', '品牌视频']]);
    assert.deepEqual(v.caseCategories.map((c) => [c.id, c.title, c.sourceOrder]), [
      ['whole-home', '整家实景', 0], ['living-dining', '客餐厅', 1], ['bedroom-storage', '卧室收纳', 2], ['kitchen', '厨房空间', 3], ['craft-material', '工艺与材质', 8],
    ]);
    assert.equal(v.brandVideos.length, 8);
    assert.equal(v.caseFallbackVideos.length, 15);
    assert.equal(v.brandVideos.filter((b) => b.coverResource && b.coverUrl === null).length, 5);
    assert.equal(v.brandVideos.filter((b) => b.coverResource === null && b.coverUrl !== null).length, 3);
    for (const [list, folder] of [[v.brandVideos, '/nivra/videos/brand/'], [v.caseFallbackVideos, '/nivra/videos/cases/']]) {
      for (const video of list) {
        assert.equal(new URL(video.videoUrl).pathname, `${folder}${video.id}/master.mp4`);
        await checkMp4(video.videoUrl);
        if (video.coverUrl) await assertFile(video.coverUrl);
      }
    }
    for (const video of v.caseFallbackVideos) {
      const poster = new URL('poster.jpg', video.videoUrl).href;
      assert.deepEqual([video.imageUrl, video.thumbnailUrl, video.coverUrl], [poster, poster, poster]);
      assert.ok(v.caseCategories.some((c) => c.id === video.categoryId));
    }
  });

  test('the case video catalogue keeps playable reels in the case folder', async () => {
    const c = data.caseVideos;
    assert.equal(c.schemaVersion, 2);
    const categories = new Set(c.categories.map((x) => x.id));
    assert.equal(new Set(c.videos.map((v) => v.id)).size, c.videos.length);
    for (const video of c.videos) {
      const url = video.videoUrl ?? video.remoteURL;
      assert.ok(categories.has(video.categoryId ?? video.categoryID));
      assert.ok(isTrustedResource(url, origins, '/nivra/videos/cases/'), url);
      await checkMp4(url);
      const cover = video.coverUrl ?? video.coverURL;
      if (cover) await assertFile(cover);
    }
    // Some reels repeat a stored fallback reel by id or by file, which the case page merges away.
    const fallback = data.videos.caseFallbackVideos;
    assert.ok(c.videos.some((v) => fallback.some((f) => f.id === v.id)));
    assert.ok(c.videos.some((v) => fallback.some((f) => f.id !== v.id && f.videoUrl === v.videoUrl)));
    assert.deepEqual(data.modules['case-videos'].public, c);
  });

  test('AI tutorials: the built-in films exist and both catalogues point at trusted files', async () => {
    for (const id of ['pai-ai-efficiency', 'ai-interactive-presentation']) {
      await checkMp4(new URL(`/nivra/videos/ai-tutorials/2026-07-28/${id}/master.mp4`, origins.contentCdn).href);
      await assertFile(new URL(`/nivra/videos/ai-tutorials/2026-07-28/${id}/poster.jpg`, origins.contentCdn).href);
    }
    const standalone = await readJson(path.join(OUT, 'cdn', 'nivra', 'videos', 'ai-tutorials', 'catalog.json'));
    for (const catalog of [standalone, data.modules['ai-learning'].public]) {
      assert.equal(catalog.schemaVersion, 1);
      const categories = new Set(catalog.categories.map((c) => c.id));
      for (const v of catalog.videos) {
        assert.ok(categories.has(v.platformId));
        assert.ok(isTrustedResource(v.videoUrl, origins, '/nivra/videos/ai-tutorials/') && isTrustedResource(v.coverUrl, origins, '/nivra/videos/ai-tutorials/'));
        assert.ok(v.summary.length > 0 && v.summary.length <= 300 && v.title.length <= 80 && v.tags.length <= 12);
        await checkMp4(v.videoUrl);
      }
    }
  });

  test('factory recordings: HLS playlists on the video host with all segments, posters on the CDN', async () => {
    const { recordings } = data.modules['factory-recordings'].public;
    const hls = recordings.filter((r) => r.mediaUrl.endsWith('.m3u8'));
    assert.deepEqual(hls.map((r) => [r.title, r.duration, r.aspectRatio]), [['工厂生产实录', '01:27:46', '9:16'], ['工厂参观实录', '01:09:39', '9:16']]);
    for (const r of hls) {
      assert.equal(new URL(r.mediaUrl).origin, new URL(origins.videoOnDemand).origin);
      assert.ok(new URL(r.posterUrl).pathname.startsWith('/nivra/videos/factory/'));
      const playlist = await readFile(fileForUrl(OUT, origins, r.mediaUrl), 'utf8');
      assert.match(playlist, /^#EXTM3U/);
      assert.match(playlist, /#EXT-X-ENDLIST/);
      const segments = playlist.split('\n').filter((line) => line && !line.startsWith('#'));
      assert.ok(segments.length >= 2);
      for (const s of segments) await assertFile(new URL(s, r.mediaUrl).href);
      await assertFile(r.posterUrl);
    }
    const mp4 = recordings.filter((r) => !r.mediaUrl.endsWith('.m3u8'));
    for (const r of mp4) {
      assert.ok(isTrustedResource(r.mediaUrl, origins, '/nivra/app-content/media/public/') && r.mediaUrl.endsWith('.mp4'));
      await checkMp4(r.mediaUrl);
    }
  });
});

describe('documents', () => {
  const manifestFile = (localUrl) => path.join(REPO_ROOT, 'public', ...localUrl.split('/').filter(Boolean));
  test('the stored file: 7 sections and the 10 public documents', () => {
    const { sections, documents, summary } = data.documents;
    assert.deepEqual(sections.slice(0, 6).map((s) => [s.id, s.title]), [
      ['BRAND_CREDENTIALS', '品牌与资质'], ['PRODUCT_MATERIALS', '产品与材料'], ['DESIGN_ACADEMY', '设计课堂'],
      ['SALES_ENABLEMENT', '招商与销售'], ['STORE_OPERATIONS', '门店运营'], ['ORDER_DELIVERY', '下单与交付'],
    ]);
    assert.equal(sections.length, 7);
    assert.equal(documents.length, 10);
    assert.equal(new Set(documents.map((d) => d.id)).size, 10);
    const types = (t) => documents.filter((d) => d.source.type === t).length;
    assert.deepEqual([types('generated'), types('pageBundle'), types('website')], [2, 7, 1]);
    for (const d of documents) {
      assert.deepEqual([d.access, d.isListed, d.category], ['PUBLIC_PRESENTATION', true, d.section]);
      assert.equal(d.sectionTitle, sections.find((s) => s.id === d.section).title);
    }
    assert.ok(documents.filter((d) => d.source.type === 'generated').every((d) => d.source.localUrl === null));
    assert.equal(summary.documentCount, 27);
    assert.equal(data.documents.remoteDocumentsBaseUrl, new URL('/nivra/app-content/2026-08-04-v1/documents', origins.contentCdn).href);
  });

  test('page manifests and every page and thumbnail of the stored bundles', async () => {
    const bundles = data.documents.documents.filter((d) => d.source.type === 'pageBundle');
    for (const d of bundles) {
      const s = d.source;
      assert.equal(s.localUrl, `/content/documents/${s.assetDirectory}/${s.manifestFileName}`);
      const m = await readJson(manifestFile(s.localUrl));
      assert.equal(m.id, d.id);
      assert.equal(m.version, 1);
      assert.ok(m.pagePattern.startsWith('pages/') && m.thumbnailPattern.startsWith('thumbnails/'));
      assert.ok(m.pagePattern.endsWith('_%02d.jpg') && m.thumbnailPattern.endsWith('_%02d.jpg'));
      if (s.format === 'PRINT_SPREADS') {
        assert.equal(s.localUrl, '/content/documents/manuals/nivra_technical/manifest.json');
        assert.deepEqual([m.spreadCount, m.singlePageCount, m.spreadWidth, m.spreadHeight, m.pageArrangement], [58, 116, 3072, 1536, undefined]);
      } else {
        assert.equal(s.localUrl, `/content/documents/library/nivra/${d.id}/${d.id}_manifest.json`);
        assert.deepEqual([m.pageArrangement, m.spreadCount, m.spreadWidth, m.spreadHeight], ['single_pages', m.singlePageCount, 2560, 1440]);
      }
      assert.equal(d.pageCount, m.singlePageCount);
      const base = `${data.documents.remoteDocumentsBaseUrl}/${s.assetDirectory}/`;
      for (let i = 1; i <= m.spreadCount; i += 1) {
        for (const pattern of [m.pagePattern, m.thumbnailPattern]) {
          const file = fileForUrl(OUT, origins, base + pattern.replace('%02d', String(i).padStart(2, '0')));
          const bytes = await readFile(file);
          assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff], file);
        }
      }
    }
    assert.equal(bundles.filter((d) => d.source.format === 'PRINT_SPREADS').length, 1);
  });

  test('public and member modules: member-only documents and their private files', async () => {
    const pub = data.modules.documents.public.documents;
    const member = data.modules.documents.member.documents;
    assert.ok(pub.every((d) => d.access === 'PUBLIC_PRESENTATION'));
    assert.ok(pub.every((d) => member.some((m) => m.id === d.id)));
    assert.ok(member.some((d) => d.access === 'INTERNAL_REFERENCE') && member.some((d) => d.access === 'RESTRICTED_ARCHIVE'));
    assert.ok(member.some((d) => !d.isListed), 'an unlisted document opens only by id');
    assert.equal(new Set(member.map((d) => d.id)).size, member.length);

    const assets = new Map(data.privateAssets.assets.map((a) => [a.id, a]));
    assert.ok([...assets.keys()].every((id) => UUID_V4.test(id)));
    for (const a of assets.values()) {
      assert.ok(a.file.startsWith('private/files/'));
      const bytes = await readFile(path.join(OUT, a.file));
      if (a.contentType === 'application/pdf') assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
      else assert.deepEqual([a.contentType, ...bytes.subarray(0, 3)], ['image/jpeg', 0xff, 0xd8, 0xff]);
    }
    const privatePdfs = member.filter((d) => d.source.type === 'privateAsset');
    assert.ok(privatePdfs.length >= 1);
    for (const d of privatePdfs) assert.equal(assets.get(d.source.assetId)?.contentType, 'application/pdf');
    const memberBundle = member.find((d) => d.source.type === 'pageBundle' && d.access !== 'PUBLIC_PRESENTATION');
    const m = memberBundle.source.manifest;
    for (let i = 1; i <= m.singlePageCount; i += 1) {
      const n = String(i).padStart(2, '0');
      assert.ok(assets.has(memberBundle.source.pageAssets[m.pagePattern.replace('%02d', n)]));
      assert.ok(assets.has(memberBundle.source.thumbnailAssets[m.thumbnailPattern.replace('%02d', n)]));
    }
    for (const d of pub.filter((x) => x.source.type === 'publicAsset')) {
      const bytes = await readFile(fileForUrl(OUT, origins, d.source.url));
      assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    }
  });

  test('the knowledge corpus has Chinese page texts for every library document', () => {
    const member = data.modules.documents.member.documents;
    const byId = new Map(data.corpus.documents.map((d) => [d.id, d]));
    for (const d of member) {
      const entry = byId.get(d.id);
      assert.ok(entry, d.id);
      assert.equal(entry.title, d.title);
      assert.ok(entry.pages.length >= 1 && entry.pages.every((p, i) => p.pageNumber === i + 1 && (p.text.match(/[\u4e00-\u9fff]/g) ?? []).length >= 10), d.id);
      if (d.source.type === 'pageBundle' || d.source.type.endsWith('Asset')) assert.equal(entry.pages.length, d.pageCount, d.id);
    }
  });
});

describe('other stored files and modules', () => {
  test('legacy cases: 8 categories with 59 pictures', async () => {
    const { categories, cases } = data['legacy-cases'];
    assert.deepEqual(categories.map((c) => [c.id, c.itemCount]), [
      ['simplified-european', 8], ['american', 1], ['modern', 7], ['modern-luxury', 8], ['new-chinese', 6], ['italian', 9], ['natural-wood', 6], ['minimal', 14],
    ]);
    assert.equal(cases.length, 59);
    assert.equal(new Set(cases.map((c) => c.id)).size, 59);
    for (const c of categories) assert.equal(cases.filter((x) => x.categoryId === c.id).length, c.itemCount);
    for (const c of cases) {
      assert.match(c.title, / · \d{2}$/);
      assert.equal(c.imageUrl, c.thumbnailUrl);
      assert.ok(new URL(c.imageUrl).pathname.startsWith('/nivra/app-content/2026-08-04-v1/legacy-cases/'));
      assert.ok(c.aspectRatio > 0);
      await assertFile(c.imageUrl);
    }
  });

  test('the ten content modules in the service order, with both scopes', async () => {
    assert.deepEqual(data.index.modules.map((m) => m.key), ['products', 'case-gallery', 'case-videos', 'videos', 'ai-learning', 'factory-recordings', 'legacy-cases', 'documents', 'brand', 'showroom']);
    for (const m of data.index.modules) assert.deepEqual(Object.keys(m.scopes), ['public', 'member']);
    assert.equal(data.index.modules.find((m) => m.key === 'documents').itemCount, data.modules.documents.public.documents.length);
    const showroom = data.modules.showroom.public;
    assert.deepEqual(showroom.visibleTopCategories.map((c) => c.id), data.gallery.featuredCategoryIds);
    assert.equal(showroom.titleAliases.新工艺, '工艺展示');
    const brand = data.modules.brand.public;
    await assertFile(brand.hero.imageUrl);
    for (const p of brand.materialPartners) {
      assert.ok(new URL(p.logoUrl).pathname.startsWith('/nivra/brand-partners/2026-07-30-v1/') && p.logoUrl.endsWith(`${p.id}.png`));
      await assertFile(p.logoUrl);
    }
  });

  test('every media URL of the stored files uses the profile origin', () => {
    const urls = JSON.stringify([data.products, data.documents, data.videos, data['legacy-cases']]).match(/https?:\/\/[^"]+/g);
    const allowed = new Set([origins.contentCdn, origins.brandSite, origins.partnerSite].map((o) => new URL(o).origin));
    for (const url of urls) assert.ok(allowed.has(new URL(url).origin), url);
  });
});
