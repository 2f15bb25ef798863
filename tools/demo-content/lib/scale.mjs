// Very large catalogues for benchmarks, JSON only. Their pictures and films
// reuse the files of the regular output when it exists, so the large
// catalogues still show real media on the demo backend.
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { CDN, CONTENT_VERSION, GALLERY_CATALOG_FILE, CASE_VIDEO_CATALOG_FILE, loadProfile } from './config.mjs';
import { Rng } from './rng.mjs';
import { sha256 } from './media.mjs';
import { planGalleryCategories, planGalleryItems, galleryCatalog, galleryItemRecord } from './gallery.mjs';
import { PRODUCT_CATEGORIES } from './products.mjs';
import { CASE_CATEGORIES } from './videos.mjs';
import { COLORS, MATERIAL_COLLECTIONS } from './text.mjs';
import { claimOutputDir, readJson, writeAtomic, STAMP_FILE } from './run.mjs';

async function write(file, text) {
  await writeAtomic(file, text);
  return Buffer.byteLength(text);
}

function syntheticImage(origin, dir, key, ext, w, h) {
  const digest = sha256(key);
  return { url: new URL(`${dir}/${digest.slice(0, 2)}/${digest}.${ext}`, origin).href, sha256: digest, width: w, height: h };
}

export async function generateScale(options, log = console.log) {
  const started = Date.now();
  const n = options.scale;
  const profile = await loadProfile(options.profile);
  const origin = profile.origins.contentCdn;
  const rng = new Rng(options.seed, 'nivra-demo-scale');
  const outDir = options.scaleOut;
  await claimOutputDir(outDir);
  await rm(path.join(outDir, STAMP_FILE), { force: true });

  // Media pools from the regular output, when it was made for the same profile.
  const regular = path.join(options.out, 'modules', 'public');
  const galleryPool = (await readJson(path.join(regular, 'case-gallery.json')))?.items?.filter((i) => i.originalUrl?.startsWith(origin)) ?? [];
  const productPool = (await readJson(path.join(regular, 'products.json')))?.products?.filter((p) => p.imageUrl?.startsWith(origin) && !p.assets) ?? [];
  const videoPool = (await readJson(path.join(regular, 'case-videos.json')))?.videos?.filter((v) => v.videoUrl?.startsWith(origin)) ?? [];
  const backed = galleryPool.length > 0 && productPool.length > 0 && videoPool.length > 0;

  // ---- gallery
  const spread = Math.max(1, Math.min(6, Math.ceil(n / 8000)));
  const categories = planGalleryCategories(rng.fork('categories'), n, { spread });
  const plans = planGalleryItems(rng.fork('items'), categories);
  const items = plans.map((plan, i) => {
    const media = backed ? galleryPool[i % galleryPool.length] : null;
    const original = media ? { url: media.originalUrl, sha256: media.sha256, width: media.pixelWidth, height: media.pixelHeight } : syntheticImage(origin, `${CDN.gallery}/originals`, `o${i}`, 'jpg', ...plan.shape.original);
    const display = media ? { url: media.displayUrl, width: media.displayWidth, height: media.displayHeight } : syntheticImage(origin, `${CDN.gallery}/display`, `d${i}`, 'webp', ...plan.shape.display);
    const thumbnail = media ? { url: media.thumbnailUrl, width: media.thumbnailWidth, height: media.thumbnailHeight } : syntheticImage(origin, `${CDN.gallery}/thumbnails`, `t${i}`, 'webp', ...plan.shape.thumbnail);
    return galleryItemRecord(plan, original, display, thumbnail);
  });
  const gallery = galleryCatalog(categories, items);

  // ---- products
  const productCount = Math.min(20000, Math.ceil(n / 5));
  const productRng = rng.fork('products');
  const collections = MATERIAL_COLLECTIONS.map((c) => ({ id: productRng.hex(16), title: c.title, subtitle: c.subtitle, category: '材质系列', itemCount: 0 }));
  const systems = PRODUCT_CATEGORIES.filter((c) => c.id !== 'soft-furnishing' && c.id !== 'hardware');
  const products = [];
  for (let i = 0; i < productCount; i += 1) {
    const system = systems[i % systems.length];
    const material = system.id !== 'finished-products' && i % 3 !== 0;
    const collection = material ? collections[i % collections.length] : null;
    if (collection) collection.itemCount += 1;
    const media = backed ? productPool[i % productPool.length] : null;
    const image = media ? media.imageUrl : syntheticImage(origin, `${CDN.materials}/display`, `p${i}`, 'webp', 800, 800).url;
    const thumb = media ? media.thumbnailUrl : syntheticImage(origin, `${CDN.materials}/thumbnails`, `q${i}`, 'webp', 320, 320).url;
    const color = COLORS[i % COLORS.length];
    products.push({
      id: `scale-product-${String(i + 1).padStart(6, '0')}`,
      title: `${color} ${system.shortTitle} ${i + 1}`,
      subtitle: collection ? collection.title : system.category,
      category: system.category,
      imageUrl: image,
      thumbnailUrl: thumb,
      imageResource: null,
      collection: collection ? collection.title : null,
      isMaterialSample: material,
      description: `${color}${system.shortTitle}，用于大规模目录的性能测试。`,
      highlights: ['ENF 级环保', '同色封边', '耐刮擦'],
      source: material ? 'material' : 'website',
    });
  }
  const productCategories = PRODUCT_CATEGORIES.map((c) => ({
    id: c.id, title: c.title, subtitle: c.subtitle, shortTitle: c.shortTitle, category: c.category, icon: c.icon,
    itemCount: products.filter((p) => p.category === c.category).length, description: c.description,
  }));
  const productsModule = { categories: productCategories, materialCollections: collections, products };

  // ---- case videos
  const videoCount = Math.min(100000, Math.ceil(n / 2));
  const videoRng = rng.fork('videos');
  const videos = [];
  for (let i = 0; i < videoCount; i += 1) {
    const category = CASE_CATEGORIES[i % CASE_CATEGORIES.length];
    const media = backed ? videoPool[i % videoPool.length] : null;
    const id = `scale-reel-${String(i + 1).padStart(6, '0')}`;
    videos.push({
      id,
      title: `${category.title} · ${String(i + 1).padStart(6, '0')}`,
      subtitle: `${COLORS[videoRng.int(0, COLORS.length - 1)]}主题实景`,
      duration: media?.duration ?? '00:05',
      durationSeconds: media?.durationSeconds ?? 5,
      categoryId: category.id,
      ...(media?.coverUrl || !media ? { coverUrl: media?.coverUrl ?? new URL(`${CDN.caseVideos}/${id}/poster.jpg`, origin).href } : {}),
      videoUrl: media?.videoUrl ?? new URL(`${CDN.caseVideos}/${id}/master.mp4`, origin).href,
      aspectRatio: media?.aspectRatio ?? 0.5625,
      pixelWidth: media?.pixelWidth ?? 360,
      pixelHeight: media?.pixelHeight ?? 640,
      sourceOrder: i,
    });
  }
  const caseVideos = {
    schemaVersion: 2,
    catalogVersion: CONTENT_VERSION,
    brand: 'NIVRA',
    categories: CASE_CATEGORIES.map((c) => ({ id: c.id, title: c.title, systemImage: c.icon, sourceOrder: c.sourceOrder, count: videos.filter((v) => v.categoryId === c.id).length })),
    videos,
  };

  // ---- files
  const bytes = {};
  const writeJson = async (rel, value) => {
    bytes[rel] = await write(path.join(outDir, ...rel.split('/')), `${JSON.stringify(value)}\n`);
  };
  await writeJson(`cdn${CDN.catalogs}/${GALLERY_CATALOG_FILE}`, gallery);
  await writeJson(`cdn${CDN.catalogs}/${CASE_VIDEO_CATALOG_FILE}`, caseVideos);
  const modules = { products: productsModule, 'case-gallery': gallery, 'case-videos': caseVideos };
  // The three modules are the same in both scopes; both scopes name one file.
  for (const [key, data] of Object.entries(modules)) await writeJson(`modules/public/${key}.json`, data);
  const entry = (key, itemCount) => ({ key, scopes: { public: `public/${key}.json`, member: `public/${key}.json` }, itemCount });
  await writeJson('modules/index.json', {
    modules: [entry('products', products.length), entry('case-gallery', items.length), entry('case-videos', videos.length)],
  });
  const total = Object.values(bytes).reduce((a, b) => a + b, 0);
  const summary = {
    scale: n,
    mediaBackedByFiles: backed,
    counts: { galleryCategories: categories.length, galleryImages: items.length, products: products.length, caseVideos: videos.length },
    bytes: { ...bytes, total },
  };
  await write(path.join(outDir, 'summary.json'), `${JSON.stringify(summary, null, 2)}\n`);
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  log(`大规模目录已生成：用时 ${seconds} 秒，案例图片 ${items.length} 张（${categories.length} 个分类），产品 ${products.length} 个，案例视频 ${videos.length} 条，共 ${(total / 1048576).toFixed(1)} MB`);
  if (!backed) log('  注意：未找到常规输出的媒体文件，目录中的图片和视频地址没有对应文件（先运行一次常规生成即可复用真实文件）。');
  return { summary, outDir, seconds: Number(seconds) };
}

