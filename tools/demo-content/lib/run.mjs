// One generator run: checks the tools, skips work that is up to date, builds
// every part of the content, writes it and removes what an earlier run left
// behind.
import { execFile } from 'node:child_process';
import { readFile, readdir, rm, rmdir, stat, mkdir, writeFile, rename } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import sharp from 'sharp';
import { CDN, CONTENT_VERSION, GALLERY_CATALOG_FILE, CASE_VIDEO_CATALOG_FILE, SIZE_PRESETS, TOOL_DIR, UsageError, loadProfile } from './config.mjs';
import { Rng } from './rng.mjs';
import { MediaStore, sha256 } from './media.mjs';
import { buildStoredProducts, buildHalvern, mergeHalvernProductContent } from './products.mjs';
import { buildGallery } from './gallery.mjs';
import { buildStoredVideos, buildCaseVideoCatalog, buildTutorials, buildFactoryRecordings } from './videos.mjs';
import { buildLegacyCases } from './legacy.mjs';
import { buildBrand, buildShowroomPolicy } from './brand.mjs';
import { buildDocuments } from './documents.mjs';
import { buildModules, moduleIndex, remoteConfig, generationSummary, halvernModuleSource, CONTENT_MODULE_KEYS } from './outputs.mjs';
import { runChecks } from './checks.mjs';

const run = promisify(execFile);
export const STAMP_FILE = '.demo-content-stamp.json';
export const OWNER_FILE = '.demo-content';

async function toolVersions() {
  let ffmpeg;
  try {
    const { stdout } = await run('ffmpeg', ['-hide_banner', '-version']);
    ffmpeg = stdout.split('\n')[0].trim();
    const { stdout: encoders } = await run('ffmpeg', ['-hide_banner', '-encoders']);
    if (!/\blibx264\b/.test(encoders)) throw new Error('ffmpeg 不含 libx264 编码器');
  } catch (error) {
    throw new UsageError(`找不到可用的 ffmpeg（需要 libx264）：请安装 Debian 软件包 ffmpeg。${error.message ?? ''}`);
  }
  // Without a Chinese font every title in the pictures would be drawn as boxes.
  let fonts = 'fc-list not available';
  try {
    const { stdout } = await run('fc-list', [':lang=zh', 'family']);
    fonts = stdout.split('\n').map((s) => s.trim()).filter(Boolean).sort().join('|');
  } catch (error) {
    if (error.code !== 'ENOENT') fonts = '';
  }
  if (fonts === '' || (fonts !== 'fc-list not available' && !/Noto Sans CJK/i.test(fonts))) {
    throw new UsageError('找不到中文字体 Noto Sans CJK：请安装 Debian 软件包 fonts-noto-cjk，否则图片中的中文无法显示。');
  }
  return JSON.stringify({ ffmpeg, sharp: sharp.versions, fonts });
}

async function sourceDigest() {
  const files = ['generate.mjs', ...(await readdir(path.join(TOOL_DIR, 'lib'))).filter((f) => f.endsWith('.mjs')).sort().map((f) => `lib/${f}`), 'package-lock.json'];
  const parts = [];
  for (const file of files) {
    try {
      parts.push(`${file}\n${await readFile(path.join(TOOL_DIR, file), 'utf8')}`);
    } catch {
      parts.push(`${file}\n(missing)`);
    }
  }
  return sha256(parts.join('\n\u0000\n'));
}

async function listFiles(dir, base = dir, out = []) {
  let entries;
  try {
    entries = await readdir(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) await listFiles(full, base, out);
    else out.push(path.relative(base, full).split(path.sep).join('/'));
  }
  return out;
}

async function removeEmptyDirs(dir, keepRoot = true) {
  let entries;
  try {
    entries = await readdir(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) if (entry.isDirectory()) await removeEmptyDirs(path.join(dir, entry.name), false);
  if (!keepRoot && (await readdir(dir)).length === 0) await rmdir(dir).catch(() => {});
}

/** A JSON file's value, or null when it is missing or unreadable. */
export async function readJson(file) {
  try {
    return JSON.parse(await readFile(file, 'utf8'));
  } catch {
    return null;
  }
}

async function filesMatch(base, files) {
  try {
    await Promise.all(Object.entries(files).map(async ([rel, bytes]) => {
      const info = await stat(path.join(base, rel));
      if (info.size !== bytes) throw new Error('changed');
    }));
    return true;
  } catch {
    return false;
  }
}

/**
 * The output folder must be ours: missing, empty, or marked by an earlier run.
 * Anything else is refused so that the clean-up never touches foreign files.
 */
export async function claimOutputDir(dir) {
  let entries = [];
  try {
    entries = await readdir(dir);
  } catch (error) {
    if (error.code !== 'ENOENT') throw new UsageError(`无法读取输出目录 ${dir}：${error.message}`);
  }
  if (entries.length > 0 && !entries.includes(OWNER_FILE)) {
    throw new UsageError(`输出目录 ${dir} 不是空目录，也不是演示内容目录；为避免覆盖其他文件，已停止。`);
  }
  await mkdir(dir, { recursive: true });
  await writeFile(path.join(dir, OWNER_FILE), 'NIVRA demo content output\n');
}

/** Writes through a temporary sibling and a rename, so a file is never half-written. */
export async function writeAtomic(file, text) {
  await mkdir(path.dirname(file), { recursive: true });
  const tmp = `${file}.tmp-${process.pid}`;
  await writeFile(tmp, text);
  await rename(tmp, file);
}

const pretty = (value) => `${JSON.stringify(value, null, 2)}\n`;
const formatMb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

export async function generate(options, log = console.log) {
  const started = Date.now();
  const preset = SIZE_PRESETS[options.size];
  const profile = await loadProfile(options.profile);
  const tools = await toolVersions();
  const inputsHash = sha256(JSON.stringify({
    source: await sourceDigest(), profile: profile.text, seed: options.seed, size: options.size, tools, uiRoot: options.uiRoot,
  }));
  const outDir = options.out;
  const stampFile = path.join(outDir, STAMP_FILE);
  const previous = await readJson(stampFile);
  if (!options.force && previous?.inputsHash === inputsHash
      && await filesMatch(outDir, previous.files) && await filesMatch(options.uiRoot, previous.uiFiles)) {
    log(`演示内容已是最新（${previous.summary.files} 个文件，${formatMb(previous.summary.bytes.total)}），用时 ${((Date.now() - started) / 1000).toFixed(1)} 秒`);
    return { upToDate: true, summary: previous.summary, outDir };
  }

  await claimOutputDir(outDir);
  // Until the new stamp is written, the folder does not count as up to date.
  await rm(stampFile, { force: true });

  const media = new MediaStore({
    outDir, origins: profile.origins, pixelScale: preset.pixelScale, force: options.force, toolVersions: tools, videoPreset: preset.video,
  });
  await media.load();
  try {
    return await build(options, { started, preset, profile, inputsHash, outDir, stampFile, previous, media }, log);
  } finally {
    media.close();
  }
}

async function build(options, { started, preset, profile, inputsHash, outDir, stampFile, previous, media }, log) {
  const ctx = {
    rng: new Rng(options.seed, 'nivra-demo'),
    media,
    preset,
    origins: profile.origins,
    profileName: profile.name,
    seed: options.seed,
    contentVersion: CONTENT_VERSION,
    sha256,
    cdnUrl: (p) => new URL(p, profile.origins.contentCdn).href,
    contentBaseUrl: new URL(CDN.contentBase, profile.origins.contentCdn).href,
  };

  const videosP = buildStoredVideos(ctx);
  const brandP = buildBrand(ctx);
  const [products, halvern, gallery, videos, caseVideoCatalog, tutorials, factory, legacy, brand, documents] = await Promise.all([
    buildStoredProducts(ctx),
    buildHalvern(ctx),
    buildGallery(ctx),
    videosP,
    videosP.then((v) => buildCaseVideoCatalog(ctx, v.fallbackWithMeta)),
    buildTutorials(ctx),
    buildFactoryRecordings(ctx),
    buildLegacyCases(ctx),
    brandP,
    brandP.then((b) => buildDocuments(ctx, { brand: b })),
  ]);
  const content = {
    products,
    halvern,
    mergedProducts: mergeHalvernProductContent(products.stored, halvern.content),
    gallery,
    videos,
    caseVideoCatalog,
    tutorials,
    factory,
    legacy,
    brand,
    showroom: buildShowroomPolicy(),
    documents,
  };
  const checks = runChecks(ctx, content);

  // ---- CDN documents and catalogues
  await media.json('cdn', `${CDN.catalogs}/${GALLERY_CATALOG_FILE}`, gallery, { pretty: false });
  await media.json('cdn', `${CDN.catalogs}/${CASE_VIDEO_CATALOG_FILE}`, caseVideoCatalog, { pretty: false });
  await media.json('cdn', `${CDN.aiTutorials}/catalog.json`, tutorials.standalone);
  await media.json('cdn', `${CDN.halvern}/catalog.json`, halvern.catalog);
  await media.json('cdn', `${CDN.materials}/catalog.json`, products.materialCatalog);
  await media.json('cdn', `${CDN.finished}/catalog.json`, products.finishedCatalog);
  for (const { path: p, manifest } of documents.manifests) await media.json('cdn', `${CDN.documents}/${p}`, manifest);

  // ---- content modules
  const modules = buildModules(content);
  for (const key of CONTENT_MODULE_KEYS) {
    for (const scope of ['public', 'member']) {
      const text = `${JSON.stringify(modules[key][scope])}\n`;
      const file = path.join(outDir, 'modules', scope, `${key}.json`);
      await media.writeFile(file, text);
    }
  }
  await media.writeFile(path.join(outDir, 'modules', 'index.json'), pretty(moduleIndex(modules)));
  await media.writeFile(path.join(outDir, 'private', 'assets.json'), pretty({ assets: documents.privateAssets }));
  await media.writeFile(path.join(outDir, 'knowledge', 'corpus.json'), pretty(documents.knowledge));

  // ---- files stored with the UI
  const ui = new Map();
  const writeUi = async (rel, text) => {
    await writeAtomic(path.join(options.uiRoot, ...rel.split('/')), text);
    ui.set(rel, Buffer.byteLength(text));
    return sha256(text);
  };
  const stored = {
    'products.json': products.stored,
    'documents.json': documents.storedFile,
    'videos.json': videos.stored,
    'legacy-cases.json': legacy,
    'remote-config.json': remoteConfig(ctx),
  };
  const digests = {};
  for (const [name, value] of Object.entries(stored)) digests[`/content/${name}`] = await writeUi(`public/content/${name}`, pretty(value));
  for (const { path: p, manifest } of documents.manifests) digests[`/content/documents/${p}`] = await writeUi(`public/content/documents/${p}`, pretty(manifest));
  for (const { path: p, text } of documents.storedArticles) digests[`/content/documents/${p}`] = await writeUi(`public/content/documents/${p}`, text);
  const tsModule = halvernModuleSource(halvern.catalogUrl, halvern.content);
  digests['content/nivraHalvernProductCatalog.generated'] = await writeUi('src/content/nivraHalvernProductCatalog.generated.ts', tsModule);
  const counts = {
    products: {
      categories: products.stored.categories.length,
      materialCollections: products.stored.materialCollections.length,
      products: products.stored.products.length,
      mergedProducts: content.mergedProducts.products.length,
      halvernProducts: halvern.content.products.length,
      halvernAssets: halvern.content.products.reduce((n, p) => n + p.assets.length, 0),
    },
    gallery: {
      categories: gallery.categories.length,
      images: gallery.items.length,
      maxDepth: Math.max(...gallery.categories.map((c) => c.depth)),
    },
    documents: {
      stored: documents.storedFile.documents.length,
      public: documents.publicModule.documents.length,
      member: documents.memberModule.documents.length,
      pageManifests: documents.manifests.length,
      privateAssets: documents.privateAssets.length,
    },
    videos: {
      brand: videos.stored.brandVideos.length,
      caseFallback: videos.stored.caseFallbackVideos.length,
      caseCatalog: caseVideoCatalog.videos.length,
      aiTutorials: tutorials.module.videos.length,
      factoryRecordings: factory.module.recordings.length,
    },
    legacyCases: { categories: legacy.categories.length, cases: legacy.cases.length },
  };
  await writeUi('public/content/generation-summary.json', pretty(generationSummary(ctx, {
    digests, counts, outputs: [...ui.keys()].filter((k) => k.startsWith('public/')).map((k) => `/${k.slice('public/'.length)}`), checks,
  })));

  // ---- remove what earlier runs left behind
  await media.save();
  const keep = new Set([...media.produced.keys(), OWNER_FILE, STAMP_FILE, 'summary.json']);
  for (const rel of await listFiles(outDir)) {
    if (rel.startsWith('.cache/') || keep.has(rel)) continue;
    await rm(path.join(outDir, rel), { force: true });
  }
  await rm(path.join(outDir, '.cache', 'tmp'), { recursive: true, force: true });
  await removeEmptyDirs(outDir);
  for (const rel of Object.keys(previous?.uiFiles ?? {})) {
    if (!ui.has(rel) && (rel.startsWith('public/content/') || rel.startsWith('src/content/'))) {
      await rm(path.join(options.uiRoot, rel), { force: true });
    }
  }
  await removeEmptyDirs(path.join(options.uiRoot, 'public', 'content'));

  // ---- summary and stamp
  const bytes = { cdn: 0, vod: 0, private: 0, modules: 0, knowledge: 0, ui: 0, total: 0 };
  for (const [rel, size] of media.produced) {
    const top = rel.split('/')[0];
    if (top in bytes) bytes[top] += size;
    bytes.total += size;
  }
  for (const size of ui.values()) {
    bytes.ui += size;
    bytes.total += size;
  }
  const summary = {
    profile: profile.name,
    seed: options.seed,
    size: preset.name,
    counts,
    files: media.produced.size + ui.size,
    bytes,
  };
  const summaryText = pretty(summary);
  await writeAtomic(path.join(outDir, 'summary.json'), summaryText);
  const files = Object.fromEntries([...media.produced.entries()].sort(([a], [b]) => (a < b ? -1 : 1)));
  files['summary.json'] = Buffer.byteLength(summaryText);
  await writeAtomic(stampFile, JSON.stringify({ inputsHash, files, uiFiles: Object.fromEntries(ui), summary }));
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  log(`演示内容已生成：用时 ${seconds} 秒，${summary.files} 个文件，共 ${formatMb(bytes.total)}`
    + `（绘制 ${media.stats.rendered} 张图片、${media.stats.videos} 段视频，复用缓存 ${media.stats.reused} 项）`);
  log(`  CDN ${formatMb(bytes.cdn)} · 点播 ${formatMb(bytes.vod)} · 私有资料 ${formatMb(bytes.private)} · 内容栏目 ${formatMb(bytes.modules)} · 知识库 ${formatMb(bytes.knowledge)} · 界面内置 ${formatMb(bytes.ui)}`);
  return { upToDate: false, summary, outDir, seconds: Number(seconds) };
}
