// The document library: sections, page-image bundles with their manifests,
// generated brochures, articles, a partner website, public and private PDF
// files, and the page texts used by the knowledge service.
import { CDN } from './config.mjs';
import { pageSvg, PALETTES, PALETTE_NAMES } from './svg.mjs';
import { TOPICS, documentPageText } from './text.mjs';
import { chineseTextPdf } from './cid-pdf.mjs';

export const SECTIONS = [
  { id: 'BRAND_CREDENTIALS', title: '品牌与资质', subtitle: '品牌故事、荣誉与资质证书' },
  { id: 'PRODUCT_MATERIALS', title: '产品与材料', subtitle: '板材、工艺与技术手册' },
  { id: 'DESIGN_ACADEMY', title: '设计课堂', subtitle: '空间设计与人体工学' },
  { id: 'SALES_ENABLEMENT', title: '招商与销售', subtitle: '合作政策与销售工具' },
  { id: 'STORE_OPERATIONS', title: '门店运营', subtitle: '陈列、培训与日常运营' },
  { id: 'ORDER_DELIVERY', title: '下单与交付', subtitle: '下单、生产、安装与售后' },
  { id: 'PARTNER_BRANDS', title: '合作品牌', subtitle: '国际材料伙伴资料' },
];

const PUBLIC = 'PUBLIC_PRESENTATION';
const INTERNAL = 'INTERNAL_REFERENCE';
const RESTRICTED = 'RESTRICTED_ARCHIVE';
const INTERNAL_NOTICE = '仅限授权经销商内部使用，请勿外传。';

const SINGLE = [2560, 1440];
const SINGLE_THUMB = [320, 180];
const SPREAD = [3072, 1536];
const SPREAD_THUMB = [384, 192];
const A4 = [1240, 1754];

/** Page-image bundles stored with the UI (public). */
const STORED_BUNDLES = [
  { id: 'nivra_brand_credentials', title: '品牌资质证书汇编', subtitle: '体系认证、环保认证与专利证书', section: 'BRAND_CREDENTIALS', typeLabel: '资质汇编', kind: 'certificate', pages: 12, topics: ['credentials', 'brand'] },
  { id: 'nivra_material_guide', title: '板材与环保材料指南', subtitle: '基材、环保等级与饰面工艺', section: 'PRODUCT_MATERIALS', typeLabel: '材料指南', kind: 'guide', pages: 16, topics: ['materials', 'process'] },
  { id: 'nivra_design_course', title: '全屋定制设计课堂', subtitle: '人体工学尺寸与量尺要点', section: 'DESIGN_ACADEMY', typeLabel: '设计课件', kind: 'course', pages: 14, topics: ['design', 'measurement'] },
  { id: 'nivra_sales_playbook', title: '门店销售流程手册', subtitle: '从接待到成交的标准动作', section: 'SALES_ENABLEMENT', typeLabel: '销售手册', kind: 'playbook', pages: 10, topics: ['sales', 'brand'] },
  { id: 'nivra_store_operations', title: '门店陈列与运营标准', subtitle: '样板间、数字展厅与日常管理', section: 'STORE_OPERATIONS', typeLabel: '运营标准', kind: 'standard', pages: 12, topics: ['store', 'sales'] },
  { id: 'nivra_order_delivery', title: '下单与安装交付流程', subtitle: '生产周期、安装规范与售后', section: 'ORDER_DELIVERY', typeLabel: '流程手册', kind: 'process', pages: 10, topics: ['delivery', 'installation', 'aftersales'] },
];

const MANUAL = {
  id: 'nivra_technical', title: '尼芙拉全屋定制技术手册', subtitle: '材料、工艺、五金、安装与售后技术标准', section: 'PRODUCT_MATERIALS', typeLabel: '技术手册', kind: 'manual',
  spreads: 58, topics: ['materials', 'process', 'hardware', 'design', 'measurement', 'installation', 'aftersales'],
};

const MEMBER_BUNDLE = {
  id: 'nivra_dealer_training', title: '经销商培训课件', subtitle: '新店开业培训与考核要点', section: 'STORE_OPERATIONS', typeLabel: '培训课件', kind: 'course', pages: 8, topics: ['training', 'sales', 'policy'],
};

const PUBLIC_PDFS = [
  { id: 'nivra-product-overview-2026', title: '2026 产品系列总览', subtitle: '七大产品系统一览（PDF）', section: 'PRODUCT_MATERIALS', typeLabel: '产品画册', kind: 'pdf', pages: 6, topics: ['brand', 'materials', 'hardware'], file: 'nivra-product-overview-2026.pdf' },
  { id: 'nivra-eco-test-summary-2026', title: '环保检测报告摘要', subtitle: 'ENF 级板材第三方检测（PDF）', section: 'BRAND_CREDENTIALS', typeLabel: '检测报告', kind: 'pdf', pages: 4, topics: ['credentials', 'materials'], file: 'nivra-eco-test-summary-2026.pdf' },
];

const PRIVATE_PDFS = [
  { id: 'nivra-dealer-policy-2026', title: '2026 经销商政策与价格体系', subtitle: '区域保护、返点与开店补贴', section: 'SALES_ENABLEMENT', typeLabel: '内部政策', kind: 'pdf', pages: 6, topics: ['policy', 'sales'], access: INTERNAL, file: 'nivra-dealer-policy-2026.pdf' },
  { id: 'nivra-store-monthly-report', title: '门店经营月报模板', subtitle: '客流、成交与库存的月度复盘', section: 'STORE_OPERATIONS', typeLabel: '受限资料', kind: 'pdf', pages: 4, topics: ['store', 'policy'], access: RESTRICTED, file: 'nivra-store-monthly-report.pdf' },
];

const ARTICLES = [
  { id: 'nivra-care-guide', title: '家具日常保养指南', subtitle: '清洁、防潮与五金调整', section: 'ORDER_DELIVERY', access: PUBLIC, topics: ['aftersales', 'hardware'], related: ['nivra_order_delivery', '查看交付流程图解'] },
  { id: 'nivra-installation-checklist', title: '安装验收检查清单', subtitle: '安装师傅与顾客共同验收', section: 'ORDER_DELIVERY', access: INTERNAL, topics: ['installation', 'measurement'], related: ['nivra_technical', null] },
  { id: 'nivra-sales-objections', title: '常见异议处理话术', subtitle: '价格、环保与交期问题的回应', section: 'SALES_ENABLEMENT', access: INTERNAL, topics: ['sales', 'materials'] },
  { id: 'nivra-aftersales-faq', title: '售后常见问题内部答复口径', subtitle: '质保范围与上门时效', section: 'ORDER_DELIVERY', access: INTERNAL, topics: ['aftersales', 'delivery'], unlisted: true },
];

/**
 * A long text-only PDF in Chinese (not embedded font, predefined character map): the reader's
 * character maps are needed to show it, and its length serves the reader's benchmarks.
 */
const TEXT_PDF = {
  id: 'nivra-showroom-lighting-standard', title: '展厅照明设计规范', subtitle: '色温、照度与灯具布置（文字版 PDF）', section: 'DESIGN_ACADEMY', typeLabel: '设计规范',
  kind: 'pdf', pages: 200, file: 'nivra-showroom-lighting-standard.pdf',
};

const LIGHTING_TOPICS = ['色温选择', '照度分布', '显色指数', '射灯角度', '灯带隐藏', '眩光控制', '调光场景', '节能运行'];
const LIGHTING_SENTENCES = [
  '客厅与餐厅宜采用 3000K 至 3500K 的暖白光，使木饰面的纹理显得温润自然。',
  '展示台面的平均照度建议保持在 500 勒克斯左右，主展品可提高到 750 勒克斯。',
  '光源的显色指数不应低于 90，红色饱和度指标 R9 宜大于 50，以还原饰面的真实颜色。',
  '射灯的光束角以 24 度为主，重点展品可选 15 度，墙面洗光宜选 36 度以上。',
  '柜体内部的线性灯带应隐藏在层板前沿的铝槽中，避免直接看到发光点。',
  '灯具的遮光角不宜小于 30 度，顾客在常用视线范围内不应看到刺眼的光源。',
  '照明系统宜预设接待、讲解与夜间三种场景，由控制面板一键切换。',
  '非营业时段只保留橱窗与标识照明，其余回路由定时器自动关闭。',
  '同一空间内的色温差不宜超过 300K，避免相邻展区出现明显的冷暖分界。',
  '镜面与高光饰面附近的灯具需调整角度，防止在顾客视线中形成反射光斑。',
];

/** The pages of the long text PDF: a numbered section per page with rotating standard clauses. */
function lightingPages(count) {
  return Array.from({ length: count }, (_, i) => {
    const topic = LIGHTING_TOPICS[i % LIGHTING_TOPICS.length];
    const clauses = [0, 1, 2].map((k) => LIGHTING_SENTENCES[(i * 3 + k) % LIGHTING_SENTENCES.length]);
    return {
      heading: `第 ${i + 1} 节　${topic}`,
      paragraphs: [`本节说明${topic}的要求，适用于展厅第 ${i + 1} 号展位。`, ...clauses],
    };
  });
}

/** An article stored with the UI as a Markdown file; the reader restructures its plain lines. */
const STORED_ARTICLE = {
  id: 'nivra-lighting-quick-guide', title: '展厅灯光速查卡', subtitle: '讲解前的五分钟灯光检查', section: 'DESIGN_ACADEMY', path: 'articles/nivra-lighting-quick-guide.md',
};

function storedArticleText() {
  return [
    STORED_ARTICLE.title,
    '',
    '讲解开始前，用五分钟按下面的顺序检查展厅灯光，顾客看到的颜色才会和样板一致。',
    '',
    '一、色温与照度',
    '| 区域 | 色温 | 照度 |',
    '| --- | --- | --- |',
    '| 客餐厅样板间 | 3000K | 300 lx |',
    '| 展示台面 | 3500K | 500 lx |',
    '| 材料墙 | 4000K | 750 lx |',
    '',
    '二、开场检查',
    '1. 切换到**讲解场景**，确认所有射灯都已点亮。',
    '2、查看柜内灯带是否有闪烁或色差。',
    '（3）镜面附近不要出现刺眼的反光。',
    '',
    '🔥 特别提醒：',
    '顾客比对色卡时，请引导到材料墙的自然光区域。',
    '',
    '✅ 结束讲解：',
    '切回接待场景，节省能耗。',
  ].join('\n');
}

const COOPERATION_PAGES = [
  { heading: '合作共赢', paragraphs: ['尼芙拉与经销伙伴共享品牌、产品与供应链资源，以统一的价格体系和服务标准共同开拓区域市场。', '总部提供选址评估、门店设计与开业策划，帮助新门店在三个月内步入正轨。'] },
  { heading: '门店赋能', paragraphs: ['数字展厅、AI 设计工具与资料中心让导购和设计师在门店即可完成讲解、出图与报价。', '区域培训师定期到店辅导陈列与销售流程，新员工可通过 AI 学习中心自学设计软件。'] },
  { heading: '长期合作', paragraphs: ['尼芙拉以“百厂万店”为长期目标，持续投入新品研发与品牌传播，与经销伙伴一起成长。', '合作伙伴可参加每年两次的经销商大会，了解新品规划与政策调整。'] },
];

const CN_NUMERALS = ['一', '二', '三', '四', '五', '六'];

function articleBody(article) {
  const lines = [article.title, ''];
  article.topics.forEach((topicName, i) => {
    const topic = TOPICS[topicName];
    lines.push(`${CN_NUMERALS[i]}、${topic.heading}`);
    topic.facts.slice(0, 4).forEach((fact, k) => lines.push(`${k + 1}. ${fact}`));
    lines.push('');
  });
  lines.push('🔥 重点提示：');
  lines.push(TOPICS[article.topics[0]].facts.at(-1));
  lines.push('');
  lines.push('✅ 检查要点：');
  lines.push(`（1）${TOPICS[article.topics.at(-1)].facts.at(-1)}`);
  return lines.join('\n');
}

function pageText(page) {
  return [page.heading, ...page.paragraphs].filter(Boolean).join('\n');
}

/** Contents of the pages of a bundle or PDF: a cover, content pages and, for print, a back cover. */
function planPages(doc, count, rng, { backCover = false } = {}) {
  const pages = [{ kind: 'cover', heading: doc.title, paragraphs: [doc.subtitle, `${doc.title}由尼芙拉家居编制，供门店讲解与培训使用。`] }];
  for (let i = 1; i < count; i += 1) {
    if (backCover && i === count - 1) {
      pages.push({ kind: 'back', heading: '尼芙拉家居', paragraphs: ['艺术筑家，一脉相承。', '全国服务热线 400-820-2026，工作日 9:00—18:00。'] });
    } else {
      pages.push({ kind: 'content', ...documentPageText(doc.topics, i - 1, rng) });
    }
  }
  return pages;
}

function fragment(page, doc, index, total, palette, rng, x, w) {
  return {
    x, w, p: palette, rng, kind: page.kind, docTitle: doc.title, subtitle: doc.subtitle,
    heading: page.heading, paragraphs: page.paragraphs, pageLabel: `${String(index + 1).padStart(2, '0')} / ${String(total).padStart(2, '0')}`,
  };
}

/** Drawing of page `i` of `pages` alone, across the full `width`. */
function singlePageDraw(doc, pages, i, palette, docRng, width) {
  return (s) => pageSvg({ ...s, pages: [fragment(pages[i], doc, i, pages.length, palette, docRng.fork(`p${i}`), 0, width)] });
}

/** A palette picked from the document id, so a document keeps its colours. */
function paletteFor(id) {
  let h = 0;
  for (const ch of id) h = (h * 31 + ch.codePointAt(0)) % 9973;
  return PALETTES[PALETTE_NAMES[h % PALETTE_NAMES.length]];
}

const sectionTitle = (id) => SECTIONS.find((s) => s.id === id).title;
const pageTexts = (pages) => pages.map((page, i) => ({ pageNumber: i + 1, text: pageText(page) }));

/** The fields every catalogue entry of a document starts with. */
function entryHead(doc) {
  return {
    id: doc.id,
    title: doc.title,
    subtitle: doc.subtitle,
    typeLabel: doc.typeLabel,
    kind: doc.kind,
    section: doc.section,
    category: doc.section,
    sectionTitle: sectionTitle(doc.section),
  };
}

/**
 * Manifest of a page-image bundle from its rendered pages (`made[i][0]` is the
 * full page of image i). Print spreads give `spreads`; single pages leave it out.
 */
function pageManifest(sha256, doc, made, { singlePageCount, spreads, pagePattern, thumbnailPattern }) {
  return {
    id: doc.id,
    version: 1,
    title: doc.title,
    ...(spreads === undefined ? { pageArrangement: 'single_pages' } : {}),
    spreadCount: spreads ?? singlePageCount,
    singlePageCount,
    spreadWidth: made[0][0].width,
    spreadHeight: made[0][0].height,
    pagePattern,
    thumbnailPattern,
    sourceSha256: sha256(made.map((m) => m[0].sha256).join('\n')),
  };
}

export async function buildDocuments(ctx, { brand }) {
  const rng = ctx.rng.fork('documents');
  const { media } = ctx;
  const docsBase = CDN.documents;
  const remoteDocumentsBaseUrl = ctx.cdnUrl(docsBase);
  const corpus = new Map();
  const manifests = [];
  const privateAssets = [];

  // ---- stored page bundles (single pages)
  const bundleJobs = STORED_BUNDLES.map(async (doc) => {
    const docRng = rng.fork(doc.id);
    const pages = planPages(doc, doc.pages, docRng);
    const palette = paletteFor(doc.id);
    const directory = `library/nivra/${doc.id}`;
    const manifestFileName = `${doc.id}_manifest.json`;
    const made = await Promise.all(pages.map((_, i) => media.image({
      key: `doc:${doc.id}:${i}`,
      design: SINGLE,
      draw: singlePageDraw(doc, pages, i, palette, docRng, SINGLE[0]),
      outputs: [
        { size: SINGLE, format: 'jpeg', quality: 78, place: { root: 'cdn', path: `${docsBase}/${directory}/pages/${doc.id}_${String(i + 1).padStart(2, '0')}.jpg` } },
        { size: SINGLE_THUMB, format: 'jpeg', quality: 72, place: { root: 'cdn', path: `${docsBase}/${directory}/thumbnails/${doc.id}_${String(i + 1).padStart(2, '0')}.jpg` } },
      ],
    })));
    const manifest = pageManifest(ctx.sha256, doc, made, {
      singlePageCount: pages.length, pagePattern: `pages/${doc.id}_%02d.jpg`, thumbnailPattern: `thumbnails/${doc.id}_%02d.jpg`,
    });
    manifests.push({ path: `${directory}/${manifestFileName}`, manifest });
    corpus.set(doc.id, pageTexts(pages));
    return {
      ...entryHead(doc),
      pageCount: pages.length,
      access: PUBLIC,
      notice: null,
      isListed: true,
      source: {
        type: 'pageBundle',
        localUrl: `/content/documents/${directory}/${manifestFileName}`,
        assetDirectory: directory,
        manifestFileName,
        format: 'SINGLE_PAGES',
      },
      imageUrl: made[0][0].url,
      thumbnailUrl: made[0][1].url,
    };
  });

  // ---- the technical manual, made of print spreads
  const manualJob = (async () => {
    const doc = MANUAL;
    const docRng = rng.fork(doc.id);
    const singlePageCount = doc.spreads * 2;
    const pages = planPages(doc, singlePageCount, docRng, { backCover: true });
    const palette = paletteFor(doc.id);
    const directory = 'manuals/nivra_technical';
    const half = SPREAD[0] / 2;
    // Spread 0 is the outer cover (back cover left, front cover right); spread s holds pages 2s−1 and 2s.
    const spreadPages = [];
    for (let s = 0; s < doc.spreads; s += 1) {
      spreadPages.push(s === 0 ? [singlePageCount - 1, 0] : [2 * s - 1, 2 * s]);
    }
    const made = await Promise.all(spreadPages.map(([left, right], s) => media.image({
      key: `doc:${doc.id}:${s}`,
      design: SPREAD,
      draw: (size) => pageSvg({
        ...size,
        pages: [
          fragment(pages[left], doc, left, singlePageCount, palette, docRng.fork(`p${left}`), 0, half),
          fragment(pages[right], doc, right, singlePageCount, palette, docRng.fork(`p${right}`), half, half),
        ],
      }),
      outputs: [
        { size: SPREAD, format: 'jpeg', quality: 76, place: { root: 'cdn', path: `${docsBase}/${directory}/pages/${doc.id}_${String(s + 1).padStart(2, '0')}.jpg` } },
        { size: SPREAD_THUMB, format: 'jpeg', quality: 70, place: { root: 'cdn', path: `${docsBase}/${directory}/thumbnails/${doc.id}_${String(s + 1).padStart(2, '0')}.jpg` } },
      ],
    })));
    const manifest = pageManifest(ctx.sha256, doc, made, {
      singlePageCount, spreads: doc.spreads, pagePattern: `pages/${doc.id}_%02d.jpg`, thumbnailPattern: `thumbnails/${doc.id}_%02d.jpg`,
    });
    manifests.push({ path: `${directory}/manifest.json`, manifest });
    corpus.set(doc.id, pageTexts(pages));
    return {
      ...entryHead(doc),
      pageCount: singlePageCount,
      access: PUBLIC,
      notice: null,
      isListed: true,
      source: {
        type: 'pageBundle',
        localUrl: `/content/documents/${directory}/manifest.json`,
        assetDirectory: directory,
        manifestFileName: 'manifest.json',
        format: 'PRINT_SPREADS',
      },
      imageUrl: made[0][0].url,
      thumbnailUrl: made[0][1].url,
    };
  })();

  // ---- PDF files
  const pdfJob = (doc, place) => {
    const docRng = rng.fork(doc.id);
    const pages = planPages(doc, doc.pages, docRng);
    const palette = paletteFor(doc.id);
    corpus.set(doc.id, pageTexts(pages));
    return media.pdf({
      key: `pdf:${doc.id}`,
      title: doc.title,
      place,
      pages: pages.map((_, i) => ({
        design: A4,
        draw: singlePageDraw(doc, pages, i, palette, docRng, A4[0]),
      })),
    });
  };
  const publicPdfJobs = PUBLIC_PDFS.map(async (doc) => {
    const made = await pdfJob(doc, { root: 'cdn', path: `${CDN.publicMedia}/documents/${doc.file}` });
    return {
      ...entryHead(doc),
      pageCount: made.pageCount,
      access: PUBLIC,
      notice: null,
      isListed: true,
      source: { type: 'publicAsset', url: made.url, mimeType: 'application/pdf' },
    };
  });
  const assetIds = rng.fork('asset-ids');
  const privatePdfPlans = PRIVATE_PDFS.map((doc) => ({ doc, assetId: assetIds.uuid4() }));
  const privatePdfJobs = privatePdfPlans.map(async ({ doc, assetId }) => {
    const made = await pdfJob(doc, { root: 'private', path: `files/documents/${doc.file}` });
    privateAssets.push({ id: assetId, file: made.file, contentType: 'application/pdf', fileName: doc.file });
    return {
      ...entryHead(doc),
      pageCount: made.pageCount,
      access: doc.access,
      notice: INTERNAL_NOTICE,
      isListed: true,
      source: { type: 'privateAsset', assetId, mimeType: 'application/pdf' },
    };
  });

  // ---- member-only page bundle served as private assets
  const memberBundleJob = (async () => {
    const doc = MEMBER_BUNDLE;
    const docRng = rng.fork(doc.id);
    const pages = planPages(doc, doc.pages, docRng);
    const palette = paletteFor(doc.id);
    const ids = pages.map(() => ({ page: assetIds.uuid4(), thumb: assetIds.uuid4() }));
    const pageName = (i) => `${doc.id}_${String(i + 1).padStart(2, '0')}.jpg`;
    const thumbName = (i) => `${doc.id}_thumb_${String(i + 1).padStart(2, '0')}.jpg`;
    const made = await Promise.all(pages.map((_, i) => media.image({
      key: `doc:${doc.id}:${i}`,
      design: SINGLE,
      draw: singlePageDraw(doc, pages, i, palette, docRng, SINGLE[0]),
      outputs: [
        { size: SINGLE, format: 'jpeg', quality: 78, place: { root: 'private', path: `files/${doc.id}/${pageName(i)}` } },
        { size: SINGLE_THUMB, format: 'jpeg', quality: 72, place: { root: 'private', path: `files/${doc.id}/${thumbName(i)}` } },
      ],
    })));
    const pageAssets = {};
    const thumbnailAssets = {};
    made.forEach(([big, small], i) => {
      pageAssets[pageName(i)] = ids[i].page;
      thumbnailAssets[thumbName(i)] = ids[i].thumb;
      privateAssets.push({ id: ids[i].page, file: big.file, contentType: 'image/jpeg', fileName: pageName(i) });
      privateAssets.push({ id: ids[i].thumb, file: small.file, contentType: 'image/jpeg', fileName: thumbName(i) });
    });
    corpus.set(doc.id, pageTexts(pages));
    return {
      ...entryHead(doc),
      pageCount: pages.length,
      access: INTERNAL,
      notice: INTERNAL_NOTICE,
      isListed: true,
      source: {
        type: 'pageBundle',
        format: 'SINGLE_PAGES',
        manifest: pageManifest(ctx.sha256, doc, made, {
          singlePageCount: pages.length, pagePattern: `${doc.id}_%02d.jpg`, thumbnailPattern: `${doc.id}_thumb_%02d.jpg`,
        }),
        pageAssets,
        thumbnailAssets,
      },
    };
  })();

  // ---- the long Chinese text PDF (written directly: it has no pictures to draw)
  const textPdfPages = lightingPages(TEXT_PDF.pages);
  const textPdfPath = `${CDN.publicMedia}/documents/${TEXT_PDF.file}`;
  const textPdfBytes = chineseTextPdf({ title: TEXT_PDF.title, pages: textPdfPages });
  await media.writeFile(media.fileFor('cdn', textPdfPath), textPdfBytes);
  const textPdfUrl = media.describe('cdn', textPdfPath, {}).url;
  corpus.set(TEXT_PDF.id, pageTexts(textPdfPages));
  const textPdf = {
    ...entryHead(TEXT_PDF),
    pageCount: textPdfPages.length,
    access: PUBLIC,
    notice: null,
    isListed: true,
    source: { type: 'publicAsset', url: textPdfUrl, mimeType: 'application/pdf' },
  };

  const [bundles, manual, publicPdfs, privatePdfs, memberBundle] = await Promise.all([
    Promise.all(bundleJobs), manualJob, Promise.all(publicPdfJobs), Promise.all(privatePdfJobs), memberBundleJob,
  ]);

  // ---- generated brochures, website and articles
  const brochurePages = [
    { heading: brand.hero.title.replace('\\n', ' '), paragraphs: [brand.company.summary, brand.company.facts.join('、')] },
    ...brand.chapters.map((c) => ({
      heading: c.title,
      paragraphs: [c.lead, ...c.paragraphs, c.bullets.join('、'), ...(c.id === 'company-lineage' ? brand.milestones.map((m) => `${m.marker} · ${m.place}：${m.title}。${m.body}`) : [])].filter(Boolean),
    })),
  ];
  corpus.set('nivra-brand', pageTexts(brochurePages));
  corpus.set('nivra-cooperation', pageTexts(COOPERATION_PAGES));
  const generated = [
    {
      id: 'nivra-brand', title: '尼芙拉品牌画册', subtitle: '艺术筑家，一脉相承', typeLabel: '品牌画册', kind: 'brochure', section: 'BRAND_CREDENTIALS',
      category: 'BRAND_CREDENTIALS', sectionTitle: sectionTitle('BRAND_CREDENTIALS'), pageCount: brochurePages.length, access: PUBLIC, notice: null, isListed: true,
      source: { type: 'generated', localUrl: null }, imageUrl: brand.hero.imageUrl, thumbnailUrl: null,
    },
    {
      id: 'nivra-cooperation', title: '尼芙拉合作手册', subtitle: '合作共赢 · 门店赋能 · 长期合作', typeLabel: '合作手册', kind: 'brochure', section: 'SALES_ENABLEMENT',
      category: 'SALES_ENABLEMENT', sectionTitle: sectionTitle('SALES_ENABLEMENT'), pageCount: COOPERATION_PAGES.length, access: PUBLIC, notice: null, isListed: true,
      source: { type: 'generated', localUrl: null },
    },
  ];
  const website = {
    id: 'partner-brand-website', title: '合作品牌官网', subtitle: '国际材料伙伴的产品与色卡', typeLabel: '品牌官网', kind: 'website', section: 'PARTNER_BRANDS',
    category: 'PARTNER_BRANDS', sectionTitle: sectionTitle('PARTNER_BRANDS'), pageCount: 0, access: PUBLIC, notice: null, isListed: true,
    source: { type: 'website', localUrl: null, url: `${ctx.origins.partnerSite}/` },
  };
  corpus.set(website.id, [{ pageNumber: 1, text: pageText({ heading: website.title, paragraphs: TOPICS.partner.facts }) }]);
  const articles = ARTICLES.map((a) => {
    const body = articleBody(a);
    corpus.set(a.id, [{ pageNumber: 1, text: body }]);
    return {
      id: a.id, title: a.title, subtitle: a.subtitle, typeLabel: '图文资料', kind: 'article', section: a.section,
      category: a.section, sectionTitle: sectionTitle(a.section), pageCount: 0, access: a.access, notice: a.access === PUBLIC ? null : INTERNAL_NOTICE,
      isListed: !a.unlisted,
      source: {
        type: 'article', localUrl: null, body,
        relatedDocumentId: a.related ? a.related[0] : null,
        relatedActionTitle: a.related ? a.related[1] : null,
      },
    };
  });

  const articleText = storedArticleText();
  corpus.set(STORED_ARTICLE.id, [{ pageNumber: 1, text: articleText }]);
  const storedArticle = {
    ...entryHead({ ...STORED_ARTICLE, typeLabel: '图文资料', kind: 'article' }),
    pageCount: 0,
    access: PUBLIC,
    notice: null,
    isListed: true,
    source: {
      type: 'article',
      localUrl: `/content/documents/${STORED_ARTICLE.path}`,
      relatedDocumentId: TEXT_PDF.id,
      relatedActionTitle: '查看照明设计规范',
    },
  };

  const stored = [generated[0], bundles[0], bundles[1], manual, bundles[2], generated[1], bundles[3], bundles[4], bundles[5], website];
  const publicDocs = [...stored, ...publicPdfs, textPdf, articles[0], storedArticle];
  const memberDocs = [...publicDocs, ...privatePdfs, memberBundle, ...articles.slice(1)];
  const catalogue = (documents) => ({ schemaVersion: 1, remoteDocumentsBaseUrl, sections: SECTIONS, documents });

  const storedFile = {
    schemaVersion: 1,
    contentBaseUrl: ctx.contentBaseUrl,
    remoteDocumentsBaseUrl,
    sections: SECTIONS,
    documents: stored,
    summary: {
      sectionCount: 7,
      documentCount: 27,
      listedDocumentCount: 26,
      generatedDocumentCount: 2,
      pageBundleDocumentCount: 19,
      articleDocumentCount: 5,
      websiteDocumentCount: 1,
    },
  };
  const knowledge = {
    documents: memberDocs.map((d) => ({ id: d.id, title: d.title, access: d.access, pages: corpus.get(d.id) })),
  };
  manifests.sort((a, b) => (a.path < b.path ? -1 : 1));
  privateAssets.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0));
  return {
    storedFile,
    manifests,
    publicModule: catalogue(publicDocs),
    memberModule: catalogue(memberDocs),
    knowledge,
    privateAssets,
    storedArticles: [{ path: STORED_ARTICLE.path, text: `${articleText}\n` }],
  };
}
