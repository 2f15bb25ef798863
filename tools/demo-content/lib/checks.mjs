// Invariants the generator checks on its own result before it writes the
// stamp; a failed check stops the run. The results are listed in
// generation-summary.json.

export class CheckError extends Error {}

function unique(list, key = (x) => x) {
  return new Set(list.map(key)).size === list.length;
}

function underDirs(url, origin, dirs) {
  if (typeof url !== 'string') return false;
  const parsed = new URL(url);
  return parsed.origin === origin && !parsed.search && !parsed.hash && dirs.some((d) => parsed.pathname.startsWith(d) && parsed.pathname.length > d.length);
}

export function runChecks(ctx, content) {
  const results = [];
  const check = (name, ok) => {
    results.push({ name, passed: Boolean(ok) });
    if (!ok) throw new CheckError(`内容自检失败：${name}`);
  };
  const { stored } = content.products;
  const origin = ctx.origins.contentCdn;
  check('产品分类为 7 个且顺序固定', stored.categories.map((c) => c.id).join() === 'wood-door,cabinet,door-panel,wall-panel,soft-furnishing,finished-products,hardware');
  check('材质系列 15 个，编号为 16 位十六进制', stored.materialCollections.length === 15 && stored.materialCollections.every((c) => /^[0-9a-f]{16}$/.test(c.id)));
  check('内置产品 408 个且编号唯一', stored.products.length === 408 && unique(stored.products, (p) => p.id));
  check('产品图片位于产品目录', stored.products.every((p) => {
    const dirs = { website: ['/nivra/app-content/2026-08-04-v1/products/'], material: ['/nivra/material-textures/2026-07-24-v1/display/', '/nivra/material-textures/2026-07-24-v1/thumbnails/'], 'finished-product': ['/nivra/product-catalog/2026-08-10-v1/display/', '/nivra/product-catalog/2026-08-10-v1/thumbnails/'] }[p.source];
    return underDirs(p.imageUrl, origin, dirs) && (p.thumbnailUrl === null || underDirs(p.thumbnailUrl, origin, dirs));
  }));
  const merged = content.mergedProducts;
  const count = (name) => merged.products.filter((p) => p.category === name).length;
  check('合并后产品 445 个，软装 35 个，墙板 28 个', merged.products.length === 445 && count('软装系列') === 35 && count('墙板系列') === 28);
  const assets = content.halvern.content.products.flatMap((p) => p.assets);
  const roles = (role) => assets.filter((a) => a.role === role).length;
  check('哈尔文产品 37 个、图片 241 张', content.halvern.content.products.length === 37 && assets.length === 241 && roles('hero') === 37 && roles('gallery') === 73 && roles('swatch') === 130 && roles('style') === 1);

  const g = content.gallery;
  const byId = new Map(g.categories.map((c) => [c.id, c]));
  const rootChildren = g.categories.filter((c) => c.parentId === g.rootCategoryId).map((c) => c.id);
  check('案例目录分类与图片编号唯一', unique(g.categories, (c) => c.id) && unique(g.items, (i) => i.id));
  check('案例目录一级分类为展厅内置分类', rootChildren.join() === g.featuredCategoryIds.join() && g.featuredCategoryIds.length === 8);
  check('案例分类父级完整', g.categories.every((c) => c.parentId === null ? c.id === g.rootCategoryId : byId.has(c.parentId)));
  check('案例图片分类存在', g.items.every((i) => byId.has(i.categoryId)));
  check('案例目录至少 5 层', Math.max(...g.categories.map((c) => c.depth)) >= 5);
  check('案例图片数量达到设定值', g.items.length >= ctx.preset.galleryImages);

  const docs = content.documents.storedFile.documents;
  check('内置资料 10 份且均为公开资料', docs.length === 10 && docs.every((d) => d.access === 'PUBLIC_PRESENTATION' && d.isListed));
  check('资料编号唯一', unique(content.documents.memberModule.documents, (d) => d.id));
  check('分页资料排版路径有效', content.documents.manifests.every(({ manifest }) => [manifest.pagePattern, manifest.thumbnailPattern].every((p) => /^(pages\/|thumbnails\/)?[A-Za-z0-9_.%/-]+$/.test(p) && !p.includes('..') && !p.startsWith('/'))));
  check('视频数量符合内置文件', content.videos.stored.brandVideos.length === 8 && content.videos.stored.caseFallbackVideos.length === 15);
  check('历史案例 8 类 59 张', content.legacy.categories.length === 8 && content.legacy.cases.length === 59);
  return results;
}
