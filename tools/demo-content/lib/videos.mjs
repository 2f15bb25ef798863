// Films: brand videos, case reels (stored fallback and CDN catalogue), AI
// tutorials and the factory recordings on the video host.
import { CDN, CONTENT_VERSION, CASE_VIDEO_CATALOG_FILE } from './config.mjs';
import { posterSvg, PALETTE_NAMES } from './svg.mjs';
import { CITIES, COMMUNITIES, LAYOUTS, STYLES } from './text.mjs';

const mmss = (seconds) => `${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;

function film(ctx, { key, dir, title, subtitle, label, palette, rng, size, seconds }) {
  return ctx.media.video({
    key,
    width: size[0],
    height: size[1],
    seconds,
    mp4Path: `${dir}/master.mp4`,
    poster: {
      path: `${dir}/poster.jpg`,
      draw: (s) => posterSvg({ ...s, palette, rng: rng.fork('poster'), title, subtitle, label }),
    },
  });
}

function seconds(ctx, rng) {
  return rng.int(ctx.preset.video.minSeconds, ctx.preset.video.maxSeconds);
}

// ---------------------------------------------------------------- brand and stored case videos

const BRAND_FILMS = [
  { id: 'nivra-brand-film-2026', title: '尼芙拉品牌宣传片', subtitle: '艺术筑家，一脉相承', coverResource: 'nivra_hero', label: '完整版' },
  { id: 'nivra-industrial-park', title: '尼芙拉智造产业园', subtitle: '河北生产基地全景与智能产线', coverResource: 'nivra_video_industrial_park_cover' },
  { id: 'nivra-pmma-demo', title: 'PMMA 高光门板工艺演示', subtitle: '从覆膜到抛光的高光工艺细节', coverResource: 'nivra_video_pmma_demo_cover' },
  { id: 'nivra-partner-interview', title: '合作伙伴访谈', subtitle: '国际材料伙伴谈品质与环保', coverResource: 'nivra_video_partner_interview_cover' },
  { id: 'nivra-partnership-signing', title: '战略合作签约仪式', subtitle: '百厂万店计划签约现场', coverResource: 'nivra_video_partnership_signing_cover' },
  { id: 'nivra-material-journey', title: '国际选材之旅', subtitle: '走访奥地利与韩国的板材工厂' },
  { id: 'nivra-whole-home-system', title: '墙门柜一体化', subtitle: '同色同纹的整家空间解决方案' },
  { id: 'nivra-store-experience', title: '门店数字展厅体验', subtitle: '在门店里讲好每一个落地案例' },
];

/** Named built-in covers the stored videos use (the UI maps each key to a stored picture). */
export const BRAND_COVER_RESOURCES = BRAND_FILMS.filter((f) => f.coverResource).map((f) => f.coverResource);

export const CASE_CATEGORIES = [
  { id: 'whole-home', title: '整家实景', subtitle: '全屋定制整体落地', sourceOrder: 0, icon: 'house' },
  { id: 'living-dining', title: '客餐厅', subtitle: '电视墙、餐边柜与收纳', sourceOrder: 1, icon: 'sofa' },
  { id: 'bedroom-storage', title: '卧室收纳', subtitle: '衣柜、衣帽间与榻榻米', sourceOrder: 2, icon: 'bed.double' },
  { id: 'kitchen', title: '厨房空间', subtitle: '橱柜、岛台与电器整合', sourceOrder: 3, icon: 'fork.knife' },
  { id: 'craft-material', title: '工艺与材质', subtitle: '封边、门板与五金细节', sourceOrder: 8, icon: 'hammer' },
];

const EXTRA_CASE_CATEGORIES = [
  { id: 'study-kids', title: '书房与儿童房', sourceOrder: 4, systemImage: 'book' },
  { id: 'entrance-balcony', title: '玄关与阳台', sourceOrder: 5, systemImage: 'door.left.hand.open' },
  { id: 'commercial-space', title: '商业空间', sourceOrder: 9, systemImage: 'building.2' },
];

const CASE_SUBJECTS = {
  'whole-home': ['整家实景', '全屋定制交付', '墙门柜一体化'],
  'living-dining': ['电视背景墙', '餐边柜', '客厅收纳'],
  'bedroom-storage': ['通顶衣柜', '步入式衣帽间', '榻榻米地台'],
  kitchen: ['一字型橱柜', 'L 型橱柜', '岛台厨房'],
  'craft-material': ['激光封边', '烤漆门板', '阻尼五金'],
  'study-kids': ['通顶书柜', '儿童房收纳', '书桌一体柜'],
  'entrance-balcony': ['玄关柜', '阳台洗衣柜', '鞋柜'],
};

export async function buildStoredVideos(ctx) {
  const rng = ctx.rng.fork('videos');
  const brandVideos = await Promise.all(BRAND_FILMS.map(async (f, index) => {
    const dir = `${CDN.brandVideos}/${f.id}`;
    const duration = seconds(ctx, rng);
    const palette = rng.pick(PALETTE_NAMES);
    const made = await film(ctx, { key: `brand:${f.id}`, dir, title: f.title, subtitle: f.subtitle, label: 'NIVRA · BRAND FILM', palette, rng: rng.fork(f.id), size: [640, 360], seconds: duration });
    const cover = f.coverResource ? null : made.poster.url;
    return {
      id: f.id,
      title: f.title,
      subtitle: f.subtitle,
      category: 'BRAND',
      categoryId: 'brand',
      imageUrl: cover,
      thumbnailUrl: cover,
      coverUrl: cover,
      coverResource: f.coverResource ?? null,
      duration: f.label ?? mmss(duration),
      videoUrl: made.outputs[0].url,
      preferredAspectRatio: null,
      sourceOrder: index,
    };
  }));

  const fallbackPlans = [];
  for (const category of CASE_CATEGORIES) {
    for (let i = 1; i <= 3; i += 1) {
      const id = `case-${category.id}-${String(i).padStart(2, '0')}`;
      const city = rng.pick(CITIES);
      const subject = CASE_SUBJECTS[category.id][i - 1];
      const landscape = category.id === 'craft-material' && i === 3;
      fallbackPlans.push({
        id, category, subject,
        title: `${city}${rng.pick(COMMUNITIES)} · ${subject}`,
        subtitle: `${rng.pick(STYLES)} · ${rng.pick(LAYOUTS)}`,
        size: landscape ? [640, 360] : [360, 640],
        seconds: seconds(ctx, rng),
        palette: rng.pick(PALETTE_NAMES),
        rng: rng.fork(id),
      });
    }
  }
  const caseFallbackVideos = await Promise.all(fallbackPlans.map(async (plan, index) => {
    const dir = `${CDN.caseVideos}/${plan.id}`;
    const made = await film(ctx, { key: `case:${plan.id}`, dir, title: plan.title, subtitle: plan.subtitle, label: `NIVRA · ${plan.category.title}`, palette: plan.palette, rng: plan.rng, size: plan.size, seconds: plan.seconds });
    return {
      id: plan.id,
      title: plan.title,
      subtitle: plan.subtitle,
      category: 'CASE',
      categoryId: plan.category.id,
      imageUrl: made.poster.url,
      thumbnailUrl: made.poster.url,
      coverUrl: made.poster.url,
      coverResource: null,
      duration: mmss(plan.seconds),
      videoUrl: made.outputs[0].url,
      preferredAspectRatio: null,
      sourceOrder: index,
      // Kept for the case catalogue below; not part of the stored file.
      _meta: { width: made.width, height: made.height, seconds: plan.seconds, subject: plan.subject },
    };
  }));

  const catalogUrl = ctx.cdnUrl(`${CDN.catalogs}/${CASE_VIDEO_CATALOG_FILE}`);
  const stored = {
    schemaVersion: 1,
    contentBaseUrl: ctx.contentBaseUrl,
    remoteCatalogPath: `catalogs/${CASE_VIDEO_CATALOG_FILE}`,
    remoteCatalogUrl: catalogUrl,
    mergePolicy: { schemas: [1, 2], replaceFallbackBy: ['id', 'videoUrl'], allowedMediaOrigin: ctx.origins.contentCdn },
    brandCategories: [{ id: 'brand', title: '品牌视频', subtitle: '品牌理念、材料体系与智造现场', category: 'BRAND', sourceOrder: 0 }],
    caseCategories: CASE_CATEGORIES.map((c) => ({ id: c.id, title: c.title, subtitle: c.subtitle, category: 'CASE', sourceOrder: c.sourceOrder, icon: c.icon })),
    brandVideos,
    caseFallbackVideos: caseFallbackVideos.map(({ _meta, ...rest }) => rest),
    summary: { brandCategoryCount: 1, caseCategoryCount: CASE_CATEGORIES.length, brandVideoCount: brandVideos.length, caseFallbackVideoCount: caseFallbackVideos.length },
  };
  return { stored, fallbackWithMeta: caseFallbackVideos };
}

// ---------------------------------------------------------------- case video catalogue

export async function buildCaseVideoCatalog(ctx, fallbackWithMeta) {
  const rng = ctx.rng.fork('case-catalog');
  const total = ctx.preset.caseCatalogVideos;
  const categories = [
    ...CASE_CATEGORIES.map((c) => ({ id: c.id, title: c.title, systemImage: c.icon, sourceOrder: c.sourceOrder })),
    ...EXTRA_CASE_CATEGORIES,
  ].sort((a, b) => a.sourceOrder - b.sourceOrder);
  const playable = categories.filter((c) => c.id !== 'commercial-space');
  const entry = (v, overrides = {}) => ({
    id: v.id,
    title: v.title,
    subtitle: v.subtitle,
    duration: v.duration,
    durationSeconds: v._meta.seconds,
    categoryId: v.categoryId,
    coverUrl: v.coverUrl,
    videoUrl: v.videoUrl,
    aspectRatio: Number((v._meta.width / v._meta.height).toFixed(4)),
    pixelWidth: v._meta.width,
    pixelHeight: v._meta.height,
    ...overrides,
  });
  const videos = [
    // The publisher re-lists two stored reels under their own ids...
    entry(fallbackWithMeta[0], { title: `${fallbackWithMeta[0].title}（高清版）` }),
    entry(fallbackWithMeta[5]),
    // ...and re-hosts two under new ids but with the same files.
    entry(fallbackWithMeta[1], { id: 'case-reel-rehost-01' }),
    entry(fallbackWithMeta[7], { id: 'case-reel-rehost-02' }),
  ];
  const plans = [];
  for (let i = 0; videos.length + plans.length < total; i += 1) {
    const category = playable[i % playable.length];
    const id = `case-reel-${String(i + 1).padStart(4, '0')}`;
    const landscape = rng.chance(0.15);
    plans.push({
      id,
      category,
      title: `${rng.pick(CITIES)}${rng.pick(COMMUNITIES)} · ${rng.pick(CASE_SUBJECTS[category.id])}`,
      subtitle: rng.chance(0.2) ? null : `${rng.pick(STYLES)} · ${rng.pick(LAYOUTS)}`,
      size: landscape ? [640, 360] : [360, 640],
      seconds: seconds(ctx, rng),
      palette: rng.pick(PALETTE_NAMES),
      createdAt: `2026-0${rng.int(5, 8)}-${String(rng.int(1, 28)).padStart(2, '0')}T${String(rng.int(8, 20)).padStart(2, '0')}:00:00+08:00`,
      sourceRef: { source: rng.pick(['douyin', 'wechat-channels', 'store-upload']), id: String(rng.int(100000000, 999999999)) },
      noCover: i === 3 || i === 11,
      legacyKeys: i === 5,
      rng: rng.fork(id),
    });
  }
  const made = await Promise.all(plans.map((plan) => film(ctx, {
    key: `case-reel:${plan.id}`,
    dir: `${CDN.caseVideos}/${plan.id}`,
    title: plan.title,
    subtitle: plan.subtitle ?? plan.category.title,
    label: `NIVRA · ${plan.category.title}`,
    palette: plan.palette,
    rng: plan.rng,
    size: plan.size,
    seconds: plan.seconds,
  })));
  plans.forEach((plan, i) => {
    const m = made[i];
    const base = {
      id: plan.id,
      title: plan.title,
      ...(plan.subtitle ? { subtitle: plan.subtitle } : {}),
      duration: mmss(plan.seconds),
      durationSeconds: plan.seconds,
    };
    const media = plan.legacyKeys
      // An entry in the older key spelling, which the catalogue still accepts.
      ? { categoryID: plan.category.id, coverURL: m.poster.url, remoteURL: m.outputs[0].url, order: videos.length }
      : { categoryId: plan.category.id, ...(plan.noCover ? {} : { coverUrl: m.poster.url }), videoUrl: m.outputs[0].url };
    videos.push({
      ...base,
      ...media,
      aspectRatio: Number((m.width / m.height).toFixed(4)),
      pixelWidth: m.width,
      pixelHeight: m.height,
      ...(plan.legacyKeys ? {} : { sourceOrder: videos.length }),
      createdAt: plan.createdAt,
      sourceRefs: [plan.sourceRef],
    });
  });
  videos.slice(0, 4).forEach((v, i) => {
    v.sourceOrder = i;
    v.createdAt = '2026-07-30T10:00:00+08:00';
    v.sourceRefs = [{ source: 'stored-fallback', id: fallbackWithMeta[[0, 5, 1, 7][i]].id }];
  });
  const counts = new Map();
  for (const v of videos) {
    const cat = v.categoryId ?? v.categoryID;
    counts.set(cat, (counts.get(cat) ?? 0) + 1);
  }
  return {
    schemaVersion: 2,
    catalogVersion: CONTENT_VERSION,
    brand: 'NIVRA',
    categories: categories.map((c) => ({ ...c, count: counts.get(c.id) ?? 0 })),
    videos,
  };
}

// ---------------------------------------------------------------- AI tutorials

const TUTORIALS = [
  { id: 'pai-ai-efficiency', platformId: 'pai-design', title: 'AI 快速出图与软装搭配', summary: '用派设计在三分钟内完成户型出图，并一键替换软装与材质。', durationSeconds: 38, tags: ['快速出图', '软装搭配', '材质'], release: '2026-07-28', order: 0 },
  { id: 'ai-interactive-presentation', platformId: 'general', title: 'AI 交互式方案汇报', summary: '把设计方案变成可交互的汇报页面，现场与顾客一起调整细节。', durationSeconds: 125, tags: ['方案汇报', '效果展示', 'AI工作流'], release: '2026-07-28', order: 1 },
  { id: 'pai-space-layout', platformId: 'pai-design', title: '派设计：户型识别与空间布局', summary: '上传户型图后自动识别墙体门窗，快速生成全屋柜体布局。', durationSeconds: 96, tags: ['户型识别', '空间布局'], release: '2026-08-20', order: 2 },
  { id: 'kujiale-render', platformId: 'kujiale', title: '酷设计：AI 效果图渲染', summary: '在酷设计中选择风格模板，几分钟得到高清效果图。', durationSeconds: 74, tags: ['效果图', '渲染', '风格模板'], release: '2026-08-20', order: 3 },
  { id: 'dreamer-xr-walkthrough', platformId: 'dreamer', title: '梦享家：XR 沉浸式漫游', summary: '带顾客在梦享家中沉浸式漫游方案，实时切换墙门柜色号。', durationSeconds: 142, tags: ['XR', '沉浸漫游', '色号切换'], release: '2026-08-20', order: 4 },
  { id: 'ai-material-swap', platformId: 'general', title: 'AI 材质替换与对比', summary: '同一空间对比吸塑、烤漆与实木皮门板的效果，帮助顾客做决定。', durationSeconds: 58, tags: ['材质替换', '对比展示'], release: '2026-08-20', order: 5 },
];

const TUTORIAL_CATEGORIES = [
  { id: 'pai-design', title: '派设计', sourceOrder: 1 },
  { id: 'general', title: '通用技巧', sourceOrder: 2 },
  { id: 'kujiale', title: '酷设计', sourceOrder: 3 },
  { id: 'dreamer', title: '梦享家', sourceOrder: 4 },
];

export async function buildTutorials(ctx) {
  const rng = ctx.rng.fork('tutorials');
  const videos = await Promise.all(TUTORIALS.map(async (t) => {
    const dir = `${CDN.aiTutorials}/${t.release}/${t.id}`;
    const made = await film(ctx, {
      key: `tutorial:${t.id}`, dir, title: t.title, subtitle: t.tags.join(' · '), label: 'NIVRA AI 学习中心',
      palette: PALETTE_NAMES[(t.order * 5) % PALETTE_NAMES.length], rng: rng.fork(t.id), size: [720, 1280], seconds: seconds(ctx, rng),
    });
    return {
      id: t.id,
      platformId: t.platformId,
      title: t.title,
      summary: t.summary,
      coverUrl: made.poster.url,
      videoUrl: made.outputs[0].url,
      durationSeconds: t.durationSeconds,
      aspectRatio: 0.5625,
      pixelWidth: made.width,
      pixelHeight: made.height,
      sourceOrder: t.order,
      tags: t.tags,
    };
  }));
  const module = {
    schemaVersion: 1,
    updatedAt: '2026-08-20T10:00:00+08:00',
    title: 'NIVRA AI 学习中心',
    categories: TUTORIAL_CATEGORIES,
    videos,
  };
  // The older standalone catalogue on the CDN lists the first release only.
  const standalone = {
    schemaVersion: 1,
    updatedAt: '2026-07-28T23:50:00+08:00',
    title: 'NIVRA AI 学习中心',
    categories: TUTORIAL_CATEGORIES.slice(0, 2),
    videos: videos.filter((v) => TUTORIALS.find((t) => t.id === v.id).release === '2026-07-28'),
  };
  return { module, standalone };
}

// ---------------------------------------------------------------- factory recordings

export const FACTORY_RECORDINGS = [
  { id: 'factory-production', title: '工厂生产实录', subtitle: '从板件加工到成品展示的完整生产记录', duration: '01:27:46', aspectRatio: '9:16' },
  { id: 'factory-visit', title: '工厂参观实录', subtitle: '走进尼芙拉智造工厂，近距离了解设备、工艺与生产现场', duration: '01:09:39', aspectRatio: '9:16' },
];

export async function buildFactoryRecordings(ctx) {
  const rng = ctx.rng.fork('factory');
  const { hlsSeconds, hlsSegment } = ctx.preset.video;
  const recordings = await Promise.all(FACTORY_RECORDINGS.map(async (r, index) => {
    const made = await ctx.media.video({
      key: `factory:${r.id}`,
      width: 360,
      height: 640,
      seconds: hlsSeconds,
      hls: { dir: `${CDN.vodFactory}/${r.id}`, segmentSeconds: hlsSegment },
      poster: {
        path: `${CDN.factoryPosters}/${r.id}/poster.jpg`,
        draw: (s) => posterSvg({ ...s, palette: ['walnut', 'slate'][index], rng: rng.fork(r.id), title: r.title, subtitle: r.subtitle, label: 'NIVRA · FACTORY FILM' }),
      },
    });
    const playlist = made.outputs.find((o) => o.role === 'playlist');
    return { ...r, mediaUrl: playlist.url, posterUrl: made.poster.url };
  }));
  // A plain MP4 film from the public media folder, played without HLS.
  const seconds = ctx.preset.video.maxSeconds;
  const mp4 = await ctx.media.video({
    key: 'factory:edgebanding-line',
    width: 640,
    height: 360,
    seconds,
    mp4Path: `${CDN.publicMedia}/factory/edgebanding-line.mp4`,
    poster: {
      path: `${CDN.factoryPosters}/edgebanding-line/poster.jpg`,
      draw: (s) => posterSvg({ ...s, palette: 'graphite', rng: rng.fork('edgebanding'), title: '激光封边产线实拍', subtitle: '封边设备连续作业的现场画面', label: 'NIVRA · FACTORY FILM' }),
    },
  });
  const module = {
    recordings: [
      ...recordings,
      { id: 'factory-edgebanding-line', title: '激光封边产线实拍', subtitle: '封边设备连续作业的现场画面', duration: mmss(seconds), aspectRatio: '16:9', mediaUrl: mp4.outputs[0].url, posterUrl: mp4.poster.url },
    ],
  };
  return { module };
}
