// Product and material catalogue: the stored products file (7 systems,
// 15 material collections, 408 products from three sources) and the
// "哈尔文" product line that is compiled into the UI (2 systems, 37 products,
// 241 pictures).
import { CDN } from './config.mjs';
import { productSvg, swatchSvg, interiorSvg, PALETTE_NAMES } from './svg.mjs';
import {
  COLORS, COLOR_HEX, PRODUCT_HIGHLIGHTS, WEBSITE_SERIES, MATERIAL_COLLECTIONS, FINISHED_COLLECTIONS, productDescription,
} from './text.mjs';

export const PRODUCT_CATEGORIES = [
  { id: 'wood-door', title: '尼芙拉木门系列', subtitle: '静音 · 隐形 · 护墙一体', shortTitle: '木门', category: '尼芙拉木门系列', icon: 'CARPENTER', description: '静音平开门、隐形门与推拉门，可与护墙板和柜体同色定制。' },
  { id: 'cabinet', title: '柜体系列', subtitle: '衣柜 · 橱柜 · 书柜 · 收纳', shortTitle: '柜体', category: '柜体系列', icon: 'INVENTORY2', description: '以 ENF 级环保板材打造的全屋柜体，覆盖卧室、厨房、书房与玄关。' },
  { id: 'door-panel', title: '门板系列', subtitle: '吸塑 · 烤漆 · PET · 实木皮', shortTitle: '门板', category: '门板系列', icon: 'GRIDVIEW', description: '多种工艺与色彩的柜门门板，支持同色封边与造型定制。' },
  { id: 'wall-panel', title: '墙板系列', subtitle: '护墙板 · 背景墙 · 快装墙板', shortTitle: '墙板', category: '墙板系列', icon: 'VIEWINAR', description: '整墙护墙板与快装墙板，实现墙门柜一体化的空间效果。' },
  { id: 'soft-furnishing', title: '软装系列', subtitle: '窗帘 · 墙布 · 墙纸', shortTitle: '软装', category: '软装系列', icon: 'SOFT_FURNISHING', description: '与定制家具同色搭配的软装方案，持续更新中。' },
  { id: 'finished-products', title: '成品系列', subtitle: '沙发 · 餐桌椅 · 床具 · 灯具', shortTitle: '成品', category: '成品系列', icon: 'FINISHED_PRODUCTS', description: '与全屋定制风格统一的成品家具，可在门店现货体验。' },
  { id: 'hardware', title: '五金系列', subtitle: '铰链 · 滑轨 · 拉手 · 功能件', shortTitle: '五金', category: '五金系列', icon: 'HARDWARE', description: '阻尼铰链、全拉出滑轨与收纳功能件，持续更新中。' },
];

const WEBSITE_COUNTS = { 'wood-door': 25, cabinet: 40, 'door-panel': 20, 'wall-panel': 9 };
const WEBSITE_SHAPES = { 'wood-door': 'door', cabinet: 'cabinet', 'door-panel': 'panel', 'wall-panel': 'wallPanel' };
const MODEL_PREFIX = { 'wood-door': 'NV-D', cabinet: 'NV-C', 'door-panel': 'NV-P', 'wall-panel': 'NV-W' };

const categoryName = (id) => PRODUCT_CATEGORIES.find((c) => c.id === id).category;

function twoSizeImage(ctx, key, dir, display, thumbnail, draw, quality = [78, 72]) {
  return ctx.media.image({
    key,
    draw,
    design: display,
    outputs: [
      { size: display, format: 'webp', quality: quality[0], place: { root: 'cdn', dir: `${dir}/display` } },
      { size: thumbnail, format: 'webp', quality: quality[1], place: { root: 'cdn', dir: `${dir}/thumbnails` } },
    ],
  });
}

function product({ id, title, subtitle, category, image, thumbnail, collection, isMaterialSample, description, highlights, source }) {
  return {
    id,
    title,
    subtitle,
    category,
    imageUrl: image,
    thumbnailUrl: thumbnail,
    imageResource: null,
    collection,
    isMaterialSample,
    description,
    highlights,
    source,
  };
}

/** Category records of a catalogue, with the number of products in each. */
function categoryRecords(definitions, products) {
  return definitions.map((c) => ({
    id: c.id,
    title: c.title,
    subtitle: c.subtitle,
    shortTitle: c.shortTitle,
    category: c.category,
    icon: c.icon,
    itemCount: products.filter((p) => p.category === c.category).length,
    description: c.description,
  }));
}

function collectionId(rng) {
  return rng.hex(16);
}

/** Plans and draws the stored products; returns the stored file's data and the publisher catalogues. */
export async function buildStoredProducts(ctx) {
  const rng = ctx.rng.fork('products');
  const jobs = [];

  // Pictures from the brand website.
  const noThumbnail = new Set(['website-cabinet-007', 'website-door-panel-012']);
  for (const [categoryId, count] of Object.entries(WEBSITE_COUNTS)) {
    const series = WEBSITE_SERIES[categoryId];
    for (let i = 0; i < count; i += 1) {
      const id = `website-${categoryId}-${String(i + 1).padStart(3, '0')}`;
      const colorIndex = rng.int(0, COLORS.length - 1);
      const name = `${COLORS[colorIndex]}${series[i % series.length]}`;
      const code = `${MODEL_PREFIX[categoryId]}${100 + i + 1}`;
      const palette = rng.pick(PALETTE_NAMES);
      const highlights = rng.sample(PRODUCT_HIGHLIGHTS[categoryId], 3);
      const description = productDescription('website', name, null, rng);
      const imgRng = rng.fork(id);
      jobs.push({
        order: ['wood-door', 'cabinet', 'door-panel', 'wall-panel'].indexOf(categoryId) * 1000 + i,
        run: async () => {
          const [display, thumb] = await twoSizeImage(ctx, `product:${id}`, CDN.websiteProducts, [960, 720], [480, 360], (size) => productSvg({
            ...size, palette, shape: WEBSITE_SHAPES[categoryId], color: COLOR_HEX[colorIndex], rng: imgRng.fork('draw'), title: name, subtitle: categoryName(categoryId), code,
          }));
          return product({
            id, title: name, subtitle: `${categoryName(categoryId)} · ${code}`, category: categoryName(categoryId),
            image: display.url, thumbnail: noThumbnail.has(id) ? null : thumb.url, collection: null, isMaterialSample: false,
            description, highlights, source: 'website',
          });
        },
      });
    }
  }

  // Material samples in their collections.
  const collections = [];
  const materialItems = [];
  let sampleIndex = 0;
  for (const collectionPlan of MATERIAL_COLLECTIONS) {
    const cid = collectionId(rng);
    collections.push({ id: cid, title: collectionPlan.title, subtitle: collectionPlan.subtitle, category: '材质系列', itemCount: collectionPlan.count });
    const colors = rng.sample([...COLORS.keys()], collectionPlan.count);
    for (let i = 0; i < collectionPlan.count; i += 1) {
      const colorIndex = colors[i];
      const code = `${collectionPlan.prefix}-${101 + i}`;
      const id = `material-${collectionPlan.prefix.toLowerCase()}-${101 + i}`;
      const title = `${COLORS[colorIndex]} ${code}`;
      const highlights = rng.sample(PRODUCT_HIGHLIGHTS.material, 3);
      const description = productDescription('material', title, collectionPlan.title, rng);
      const imgRng = rng.fork(id);
      const accent = COLOR_HEX[(colorIndex + 7) % COLOR_HEX.length];
      const order = ['wood-door', 'cabinet', 'door-panel', 'wall-panel'].indexOf(collectionPlan.category) * 1000 + 500 + sampleIndex;
      sampleIndex += 1;
      jobs.push({
        order,
        run: async () => {
          const [display, thumb] = await twoSizeImage(ctx, `material:${id}`, CDN.materials, [800, 800], [320, 320], (size) => swatchSvg({
            ...size, pattern: collectionPlan.pattern, base: COLOR_HEX[colorIndex], accent, rng: imgRng.fork('draw'), title, code: `${collectionPlan.title} · ${code}`,
          }));
          const item = product({
            id, title, subtitle: collectionPlan.title, category: categoryName(collectionPlan.category), image: display.url, thumbnail: thumb.url,
            collection: collectionPlan.title, isMaterialSample: true, description, highlights, source: 'material',
          });
          materialItems.push({ id, title, collectionId: cid, display, thumbnail: thumb });
          return item;
        },
      });
    }
  }

  // Finished products in their groups.
  const finishedItems = [];
  let finishedIndex = 0;
  for (const group of FINISHED_COLLECTIONS) {
    for (let i = 0; i < group.count; i += 1) {
      finishedIndex += 1;
      const id = `finished-${String(finishedIndex).padStart(3, '0')}`;
      const colorIndex = rng.int(0, COLORS.length - 1);
      const title = `${group.names[i % group.names.length]} · ${COLORS[colorIndex]}`;
      const code = `NV-F${String(200 + finishedIndex)}`;
      const palette = rng.pick(PALETTE_NAMES);
      const highlights = rng.sample(PRODUCT_HIGHLIGHTS['finished-products'], 3);
      const description = productDescription('finished', title, group.title, rng);
      const imgRng = rng.fork(id);
      const order = 5000 + finishedIndex;
      jobs.push({
        order,
        run: async () => {
          const [display, thumb] = await twoSizeImage(ctx, `finished:${id}`, CDN.finished, [960, 720], [480, 360], (size) => productSvg({
            ...size, palette, shape: group.shape, color: COLOR_HEX[colorIndex], rng: imgRng.fork('draw'), title, subtitle: `成品系列 · ${group.title}`, code,
          }));
          finishedItems.push({ id, title, collection: group.title, display, thumbnail: thumb });
          return product({
            id, title, subtitle: `${group.title} · ${code}`, category: categoryName('finished-products'), image: display.url, thumbnail: thumb.url,
            collection: group.title, isMaterialSample: false, description, highlights, source: 'finished-product',
          });
        },
      });
    }
  }

  jobs.sort((a, b) => a.order - b.order);
  const products = await Promise.all(jobs.map((job) => job.run()));
  const categories = categoryRecords(PRODUCT_CATEGORIES, products);

  const byId = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  const imageRecord = (img) => ({ url: img.url, sha256: img.sha256, width: img.width, height: img.height });
  const materialCatalog = {
    schemaVersion: 1,
    catalogVersion: '2026-07-24-v1',
    collections: collections.map(({ id, title, subtitle, itemCount }) => ({ id, title, subtitle, itemCount })),
    items: materialItems.sort(byId).map((m) => ({ id: m.id, title: m.title, collectionId: m.collectionId, display: imageRecord(m.display), thumbnail: imageRecord(m.thumbnail) })),
  };
  const finishedCatalog = {
    schemaVersion: 1,
    catalogVersion: '2026-08-10-v1',
    collections: FINISHED_COLLECTIONS.map((g) => ({ title: g.title, itemCount: g.count })),
    items: finishedItems.sort(byId).map((f) => ({ id: f.id, title: f.title, collection: f.collection, display: imageRecord(f.display), thumbnail: imageRecord(f.thumbnail) })),
  };

  const stored = {
    schemaVersion: 1,
    sourceUrl: `${ctx.origins.brandSite}/products`,
    contentBaseUrl: ctx.contentBaseUrl,
    materialCatalogUrl: ctx.cdnUrl(`${CDN.materials}/catalog.json`),
    finishedProductCatalogUrl: ctx.cdnUrl(`${CDN.finished}/catalog.json`),
    categories,
    materialCollections: collections,
    products,
    summary: {
      categoryCount: categories.length,
      websiteProductCount: products.filter((p) => p.source === 'website').length,
      materialProductCount: products.filter((p) => p.source === 'material').length,
      materialCollectionCount: collections.length,
      finishedProductCount: products.filter((p) => p.source === 'finished-product').length,
      finishedCollectionCount: FINISHED_COLLECTIONS.length,
      totalProductCount: products.length,
    },
  };
  return { stored, materialCatalog, finishedCatalog };
}

// ---------------------------------------------------------------- product line

const HALVERN_LINES = [
  { kind: 'curtain', count: 15, collection: '窗帘', category: '软装系列', source: '哈尔文软装', galleries: 2, swatches: 4, names: ['晨雾', '月白', '松烟', '麦浪', '云岚', '栖霞', '流金', '青黛', '暮山', '杏雨', '雪松', '沙丘', '海盐', '琥珀', '墨竹'], suffix: '遮光窗帘', shape: 'curtain' },
  { kind: 'wallcloth', count: 10, collection: '墙布', category: '软装系列', source: '哈尔文软装', galleries: 2, swatches: 4, names: ['丝韵', '素锦', '织光', '云纹', '竹影', '水墨', '麻语', '花笺', '星河', '石语'], suffix: '无缝墙布', shape: 'wallcovering' },
  { kind: 'wallpaper', count: 10, collection: '墙纸', category: '软装系列', source: '哈尔文软装', galleries: 2, swatches: 3, names: ['花影', '藤蔓', '几何', '山水', '羽毛', '波纹', '菱格', '枝叶', '条纹', '涟漪'], suffix: '环保墙纸', shape: 'wallcovering' },
  { kind: 'wall', count: 1, collection: '艺术墙板', category: '墙板系列', source: '哈尔文艺术墙板', galleries: 1, swatches: 0, styles: 1, names: ['山岚'], suffix: '艺术墙板', shape: 'artPanel', idPart: 'panel' },
  { kind: 'wall', count: 1, collection: '艺术墙景', category: '墙板系列', source: '哈尔文艺术墙板', galleries: 2, swatches: 0, names: ['月下松风'], suffix: '艺术墙景', shape: 'artPanel', idPart: 'scene' },
];

export const HALVERN_CATEGORIES = [
  { id: 'soft-furnishing', title: '软装系列', subtitle: '哈尔文软装 · 窗帘 · 墙布 · 墙纸', shortTitle: '软装', category: '软装系列', icon: 'soft-furnishing', description: '哈尔文软装与尼芙拉墙门柜同色搭配，窗帘、墙布与墙纸一站选配。' },
  { id: 'wall-panel', title: '墙板系列', subtitle: '护墙板 · 艺术墙板 · 艺术墙景', shortTitle: '墙板', category: '墙板系列', icon: 'wall-panel', description: '整墙护墙板与哈尔文艺术墙板，打造有故事的背景墙。' },
];

const HALVERN_HIGHLIGHTS = {
  curtain: ['高精密遮光', '静音轨道', '可机洗面料', '多色可选'],
  wallcloth: ['无缝整铺', '环保胶浆', '防霉抗污', '可擦洗'],
  wallpaper: ['无纺布基底', '透气防潮', '图案对花', '低气味施工'],
  wall: ['艺术浮雕工艺', '整墙定制', '快装结构', '与墙门柜同色'],
};

/** The product line compiled into the UI, and its published catalogue. */
export async function buildHalvern(ctx) {
  const rng = ctx.rng.fork('halvern');
  const dir = CDN.halvern;
  const display = [1280, 960];
  const thumbnail = [960, 720];
  const jobs = [];
  let sortOrder = 0;
  for (const line of HALVERN_LINES) {
    for (let i = 0; i < line.count; i += 1) {
      const name = line.names[i];
      const idPart = line.kind === 'wall' ? `wall-${line.idPart}` : line.kind;
      const id = `halvern-${idPart}-${String(i + 1).padStart(2, '0')}`;
      const title = `哈尔文 · ${name}${line.suffix}`;
      const colorIndex = rng.int(0, COLORS.length - 1);
      const base = COLOR_HEX[colorIndex];
      const accent = COLOR_HEX[(colorIndex + 11) % COLOR_HEX.length];
      const palette = rng.pick(PALETTE_NAMES);
      const highlights = rng.sample(HALVERN_HIGHLIGHTS[line.kind], 3);
      const description = productDescription('halvern', title, line.collection, rng);
      const order = sortOrder;
      sortOrder += 1;
      const assetPlans = [{ role: 'hero', label: '主视觉' }];
      for (let g = 1; g <= line.galleries; g += 1) assetPlans.push({ role: 'gallery', label: `场景${g}` });
      for (let s = 1; s <= line.swatches; s += 1) assetPlans.push({ role: 'swatch', label: `花色${s}` });
      for (let s = 1; s <= (line.styles ?? 0); s += 1) assetPlans.push({ role: 'style', label: '款式示意' });
      const imgRng = rng.fork(id);
      const swatchColors = assetPlans.map(() => COLOR_HEX[rng.int(0, COLOR_HEX.length - 1)]);
      jobs.push(async () => {
        const assets = await Promise.all(assetPlans.map(async (plan, index) => {
          const key = `halvern:${id}:${index}`;
          const drawRng = imgRng.fork(String(index));
          let draw;
          if (plan.role === 'hero' || plan.role === 'style') {
            draw = (size) => productSvg({ ...size, palette, shape: line.shape, color: base, rng: drawRng, title, subtitle: plan.role === 'style' ? `${line.collection} · 款式示意` : `${line.collection} · 主视觉`, code: id.toUpperCase() });
          } else if (plan.role === 'gallery') {
            draw = (size) => interiorSvg({ ...size, palette, rng: drawRng, title: `${title} · ${plan.label}`, subtitle: `${line.collection} · 空间搭配`, badge: 'HALVERN × NIVRA' });
          } else {
            draw = (size) => swatchSvg({ ...size, pattern: line.kind === 'curtain' ? 'fabric' : 'motif', base: swatchColors[index], accent: base, rng: drawRng, title: `${name} · ${plan.label}`, code: `${line.collection} · ${id}` });
          }
          const [big, small] = await twoSizeImage(ctx, key, dir, display, thumbnail, draw, [80, 76]);
          return {
            role: plan.role,
            label: plan.label,
            sortOrder: index,
            imageUrl: big.url,
            thumbnailUrl: small.url,
            imageSha256: big.sha256,
            thumbnailSha256: small.sha256,
            displayWidth: big.width,
            displayHeight: big.height,
            thumbnailWidth: small.width,
            thumbnailHeight: small.height,
            focalX: 0.5,
            focalY: 0.5,
          };
        }));
        return {
          id,
          title,
          subtitle: `${line.source} · ${line.collection}`,
          category: line.category,
          description,
          source: line.source,
          imageUrl: assets[0].imageUrl,
          thumbnailUrl: assets[0].thumbnailUrl,
          imageResource: null,
          collection: line.collection,
          isMaterialSample: false,
          highlights,
          sortOrder: order,
          assets,
        };
      });
    }
  }
  const products = await Promise.all(jobs.map((job) => job()));
  const categories = categoryRecords(HALVERN_CATEGORIES, products);
  const content = { categories, materialCollections: [], products };
  const catalogUrl = ctx.cdnUrl(`${dir}/catalog.json`);
  const catalog = { schemaVersion: 1, catalogVersion: '2026-08-14-halvern-v1', brand: 'HALVERN', ...content };
  return { content, catalog, catalogUrl };
}

/**
 * The stored products plus the product line, merged the way the showroom
 * merges them when it falls back to its stored files.
 */
export function mergeHalvernProductContent(base, line) {
  const baseIds = new Set(base.products.map((p) => p.id));
  const extra = line.products
    .filter((p) => !baseIds.has(p.id))
    .map((p) => ({
      ...p,
      highlights: [...p.highlights],
      assets: (p.assets ?? []).map((a) => ({ role: a.role, label: a.label ?? '', sortOrder: a.sortOrder, imageUrl: a.imageUrl, thumbnailUrl: a.thumbnailUrl })),
    }));
  const products = [...base.products, ...extra];
  const lineById = new Map(line.categories.map((c) => [c.id, c]));
  const baseCategoryIds = new Set(base.categories.map((c) => c.id));
  const categories = [
    ...base.categories.map((c) => (lineById.has(c.id) ? { ...c, ...lineById.get(c.id), icon: c.icon } : { ...c })),
    ...line.categories.filter((c) => !baseCategoryIds.has(c.id)).map((c) => ({ ...c })),
  ].map((c) => ({ ...c, itemCount: products.filter((p) => p.category === c.category).length }));
  return { categories, materialCollections: base.materialCollections, products };
}
