// The case gallery: a deep category tree under the eight top categories of
// the smart showroom, with photographs in three finished variants.
import { CDN, CONTENT_VERSION } from './config.mjs';
import { interiorSvg, PALETTE_NAMES } from './svg.mjs';
import { STYLES, SPACES, CITIES, COMMUNITIES, LAYOUTS } from './text.mjs';

export const GALLERY_ROOT_ID = 'nivra-picture-root';
export const GALLERY_ROOT_TITLE = '全部图片';

/** The showroom's built-in top categories (ids and titles), in order. */
export const SHOWROOM_TOP_CATEGORIES = [
  { id: '20371064', title: '门墙柜', icon: 'door-wall-cabinet', palette: 'oak' },
  { id: '20322107', title: '风格一', icon: 'style-one', palette: 'cream' },
  { id: '20322116', title: '风格二', icon: 'style-two', palette: 'sage' },
  { id: '20322109', title: '空间', icon: 'space', palette: 'linen' },
  { id: '20322113', title: '功能件', icon: 'fitting', palette: 'slate' },
  { id: '20322115', title: '五金件', icon: 'hardware', palette: 'graphite' },
  { id: '21233899', title: '设计案例', icon: 'design-case', palette: 'terracotta' },
  { id: '21349651', title: '工艺展示', icon: 'craft', palette: 'walnut' },
];

export const SHOWROOM_TITLE_ALIASES = {
  门墙柜: '门墙柜',
  风格: '风格一',
  风格2: '风格二',
  空间: '空间',
  新工艺: '工艺展示',
};

const n = (title, children = [], extra = {}) => ({ title, children, ...extra });
const leaves = (titles) => titles.map((t) => n(t));

function styleBranch(styles, rng) {
  return styles.map((style, i) => n(style, ['客厅', '餐厅', '卧室', '书房'].slice(0, 3 + (i % 2)).map((space, j) => (
    j === 0 && i % 3 === 0 ? n(space, leaves(['电视背景墙', '沙发背景墙', '收纳柜'])) : n(space)
  )), { direct: rng.chance(0.3) }));
}

function designCases(rng, cities, communities, layoutsPerCommunity) {
  // Each city also holds a few overview pictures of its own, above its communities.
  return rng.sample(CITIES, cities).map((city) => n(city, rng.sample(COMMUNITIES, communities).map((community) => n(
    community,
    rng.sample(LAYOUTS, layoutsPerCommunity).map((layout) => n(layout, leaves(rng.sample(SPACES, rng.int(2, 4))))),
  )), { direct: true }));
}

/** The subtrees of the eight top categories. `spread` widens the generated design-case branch. */
export function galleryTree(rng, { spread = 1 } = {}) {
  const trees = {
    门墙柜: [
      n('木门', [
        n('平开门', [n('极简系列', leaves(['暖白', '胡桃木', '灰橡'])), n('经典系列', leaves(['象牙白', '樱桃木']))]),
        n('推拉门', leaves(['铝框玻璃', '实木推拉'])),
        n('隐形门', leaves(['护墙一体', '墙面同色'])),
        n('折叠门'),
      ], { direct: true }),
      n('护墙板', [n('整墙护墙板', leaves(['现代', '法式'])), n('半高护墙板'), n('造型背景墙', leaves(['电视墙', '床头墙']))]),
      n('柜体', [
        n('衣柜', [n('平开衣柜', [n('通顶', leaves(['四门通顶', '六门通顶'])), n('带顶柜')]), n('推拉衣柜'), n('步入式衣帽间')]),
        n('橱柜', leaves(['一字型', 'L 型', 'U 型', '岛台'])),
        n('书柜'), n('酒柜'), n('鞋柜'),
      ]),
    ],
    风格一: styleBranch(['现代简约', '轻奢', '新中式', '法式', '美式', '简欧'], rng),
    风格二: styleBranch(['奶油风', '原木风', '侘寂风', '意式 极简', '中古风', '北欧'], rng),
    空间: [
      n('客厅', leaves(['电视背景墙', '沙发背景墙', '收纳柜']), { direct: true }),
      n('餐厅', leaves(['餐边柜', '酒柜'])),
      n('卧室', leaves(['衣柜', '床头背景', '榻榻米'])),
      n('书房', leaves(['书柜', '书桌柜'])),
      n('厨房', leaves(['一字型', 'L 型', '岛台'])),
      n('卫浴', leaves(['浴室柜'])),
      n('衣帽间'),
      n('玄关', leaves(['玄关柜', '鞋柜'])),
      n('阳台', leaves(['洗衣柜'])),
    ],
    功能件: [
      n('衣柜功能件', leaves(['裤架', '旋转衣架', '升降衣架', '格子架'])),
      n('橱柜功能件', [n('拉篮', leaves(['调味拉篮', '碗碟拉篮'])), n('转角小怪物'), n('米箱')]),
      n('收纳功能件', leaves(['抽屉分隔', '首饰盒'])),
    ],
    五金件: [
      n('铰链', leaves(['阻尼铰链', '反弹器'])),
      n('拉手', leaves(['隐藏拉手', '铝合金拉手', '黄铜拉手'])),
      n('滑轨', leaves(['三节滑轨', '骑马抽'])),
      n('灯带'), n('气撑'), n('拉直器', [], { empty: true }),
    ],
    设计案例: designCases(rng, Math.min(CITIES.length, 4 * spread), Math.min(COMMUNITIES.length, 2 * spread), Math.min(LAYOUTS.length, 1 + spread)),
    工艺展示: [
      n('封边工艺', leaves(['激光封边', 'PUR 封边'])),
      n('门板工艺', [n('吸塑', leaves(['平板吸塑', '造型吸塑'])), n('烤漆'), n('PET 肤感'), n('实木皮')]),
      n('生产现场', leaves(['数控开料', '排钻打孔', '包装入库'])),
      n('安装工艺', leaves(['柜体安装', '门板调试'])),
      // Inner whitespace: shown without it, and "新工艺" is an alias of the showroom policy.
      n('新 工艺', leaves(['纳米涂层', '无醛板材'])),
    ],
  };
  return trees;
}

function uniqueId(rng, used, min, max) {
  for (;;) {
    const id = String(rng.int(min, max));
    if (!used.has(id)) {
      used.add(id);
      return id;
    }
  }
}

/**
 * Flattens the tree into catalogue categories (root first, depth-first) and
 * decides how many pictures each category holds directly.
 */
export function planGalleryCategories(rng, imageTarget, { spread = 1, bigLeaf = true } = {}) {
  const usedIds = new Set(SHOWROOM_TOP_CATEGORIES.map((c) => c.id));
  const trees = galleryTree(rng.fork('tree'), { spread });
  const categories = [{
    id: GALLERY_ROOT_ID, parentId: null, title: GALLERY_ROOT_TITLE, path: [], depth: 0, sortOrder: 0, sourceOrder: -1,
    directCount: 0, totalCount: 0, isLeaf: false, iconKey: '', weight: 0, palette: 'oak', top: null,
  }];
  const walk = (node, parent, sortOrder, top) => {
    const isTop = parent.id === GALLERY_ROOT_ID;
    const id = isTop ? node.id : uniqueId(rng, usedIds, 20400000, 21999999);
    const category = {
      id,
      parentId: parent.id,
      title: node.title,
      path: [...parent.path, node.title],
      depth: parent.depth + 1,
      sortOrder,
      sourceOrder: categories.length,
      directCount: 0,
      totalCount: 0,
      isLeaf: node.children.length === 0,
      iconKey: isTop ? node.icon : '',
      weight: 0,
      palette: top?.palette ?? node.palette,
      top: top ?? node,
    };
    if (category.isLeaf && !node.empty) {
      const roll = rng.next();
      category.weight = roll < 0.12 ? rng.int(1, 3) : roll < 0.75 ? rng.int(4, 16) : rng.int(17, 40);
    } else if (node.direct) {
      category.weight = rng.int(3, 8);
    }
    categories.push(category);
    node.children.forEach((child, i) => walk(child, category, i, top ?? node));
  };
  SHOWROOM_TOP_CATEGORIES.forEach((top, i) => walk({ ...top, children: trees[top.title] }, categories[0], i, null));
  let big = null;
  let bigCount = 0;
  if (bigLeaf) {
    // One leaf larger than the thumbnail window of the showroom (96 pictures).
    big = rng.pick(categories.filter((c) => c.isLeaf && c.weight > 0));
    bigCount = Math.min(120, Math.floor(imageTarget / 8));
    big.weight = 0;
    big.directCount = bigCount;
  }
  // Scale the weights to the rest of the image target; the remainder goes to the heaviest categories.
  const target = imageTarget - bigCount;
  const weighted = categories.filter((c) => c.weight > 0);
  const total = weighted.reduce((sum, c) => sum + c.weight, 0);
  let assigned = 0;
  for (const c of weighted) {
    c.directCount = Math.floor((target * c.weight) / total);
    assigned += c.directCount;
  }
  const byWeight = [...weighted].sort((a, b) => b.weight - a.weight || a.sourceOrder - b.sourceOrder);
  for (let i = 0; assigned < target; i = (i + 1) % byWeight.length) {
    byWeight[i].directCount += 1;
    assigned += 1;
  }
  // Totals over each subtree.
  const byId = new Map(categories.map((c) => [c.id, c]));
  for (const c of categories) {
    let cursor = c;
    while (cursor) {
      cursor.totalCount += c.directCount;
      cursor = cursor.parentId ? byId.get(cursor.parentId) : null;
    }
  }
  return categories;
}

const SHAPES = [
  { weight: 70, original: [1280, 960], display: [960, 720], thumbnail: [240, 180] },
  { weight: 15, original: [1280, 854], display: [960, 640], thumbnail: [240, 160] },
  { weight: 10, original: [960, 1280], display: [720, 960], thumbnail: [180, 240] },
  { weight: 5, original: [1080, 1080], display: [810, 810], thumbnail: [240, 240] },
];

function pickShape(rng) {
  let roll = rng.int(1, 100);
  for (const shape of SHAPES) {
    if (roll <= shape.weight) return shape;
    roll -= shape.weight;
  }
  return SHAPES[0];
}

/** Plans the items of every category (titles, ids, sizes) without drawing. */
export function planGalleryItems(rng, categories) {
  const items = [];
  for (const c of categories) {
    for (let k = 0; k < c.directCount; k += 1) {
      const index = items.length;
      const title = `${c.title.replace(/\s+/g, '')} · ${String(k + 1).padStart(2, '0')}`;
      const roll = rng.next();
      const city = rng.pick(CITIES);
      const sourceTitle = roll < 0.05 ? '' : roll < 0.08 ? `${city}${c.title}实景 ` : `${city}${rng.pick(STYLES)}${c.title}实景${k + 1}`;
      items.push({
        id: String(31000000 + index * 7),
        categoryId: c.id,
        title,
        sourceTitle,
        breadcrumb: c.path,
        sortOrder: k,
        sourceOrder: index % 100001,
        shape: pickShape(rng),
        sourceId: `P${String(700000 + index)}`,
        palette: c.palette ?? rng.pick(PALETTE_NAMES),
      });
    }
  }
  return items;
}

function publicCategory(c) {
  return {
    id: c.id,
    parentId: c.parentId,
    title: c.title,
    path: c.path,
    depth: c.depth,
    sortOrder: c.sortOrder,
    sourceOrder: c.sourceOrder,
    directCount: c.directCount,
    totalCount: c.totalCount,
    isLeaf: c.isLeaf,
    iconKey: c.iconKey,
  };
}

export function galleryCatalog(categories, items) {
  return {
    schemaVersion: 2,
    catalogVersion: CONTENT_VERSION,
    brand: 'NIVRA',
    rootCategoryId: GALLERY_ROOT_ID,
    featuredCategoryIds: SHOWROOM_TOP_CATEGORIES.map((c) => c.id),
    source: {
      system: 'nivra-picture-library',
      branch: `release/${CONTENT_VERSION}`,
      categoryCount: categories.length,
      imageCount: items.length,
    },
    categories: categories.map(publicCategory),
    items,
  };
}

/** Draws every photograph and returns the schema-2 catalogue. */
export async function buildGallery(ctx) {
  const rng = ctx.rng.fork('gallery');
  const categories = planGalleryCategories(rng.fork('categories'), ctx.preset.galleryImages);
  const plans = planGalleryItems(rng.fork('items'), categories);
  const items = await Promise.all(plans.map(async (plan) => {
    const drawRng = rng.fork(`image:${plan.id}`);
    const subtitle = plan.breadcrumb.join(' / ');
    const [original, display, thumbnail] = await ctx.media.image({
      key: `gallery:${plan.id}`,
      design: plan.shape.original,
      draw: (size) => interiorSvg({ ...size, palette: plan.palette, rng: drawRng, title: plan.title, subtitle, badge: null }),
      outputs: [
        { size: plan.shape.original, format: 'jpeg', quality: 80, place: { root: 'cdn', dir: `${CDN.gallery}/originals` } },
        { size: plan.shape.display, format: 'webp', quality: 76, place: { root: 'cdn', dir: `${CDN.gallery}/display` } },
        { size: plan.shape.thumbnail, format: 'webp', quality: 70, place: { root: 'cdn', dir: `${CDN.gallery}/thumbnails` } },
      ],
    });
    return galleryItemRecord(plan, original, display, thumbnail);
  }));
  return galleryCatalog(categories, items);
}

/** One catalogue item from its plan and its three image variants (original, display, thumbnail). */
export function galleryItemRecord(plan, original, display, thumbnail) {
  return {
    id: plan.id,
    categoryId: plan.categoryId,
    title: plan.title,
    sourceTitle: plan.sourceTitle,
    breadcrumb: plan.breadcrumb,
    sortOrder: plan.sortOrder,
    sourceOrder: plan.sourceOrder,
    thumbnailUrl: thumbnail.url,
    displayUrl: display.url,
    originalUrl: original.url,
    pixelWidth: original.width,
    pixelHeight: original.height,
    displayWidth: display.width,
    displayHeight: display.height,
    thumbnailWidth: thumbnail.width,
    thumbnailHeight: thumbnail.height,
    sha256: original.sha256,
    sourceId: plan.sourceId,
  };
}
