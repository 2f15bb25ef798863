// The demo content generator's output read by the UI's own decoders and merge: the stored files
// under public/content, their page manifests, the compiled-in product line and the raw data of the
// content modules that the demo backend serves (build/demo-content/modules). The generator
// writes them (scripts/setup.sh runs it); this test fails when they are missing.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { decodeBrand } from './brand';
import { decodeDocuments, decodePageManifest, type ManagedDocument } from './documents';
import { decodeLegacyCases } from './legacyCases';
import { nivraHalvernProductContent } from './nivraHalvernProductCatalog.generated';
import { decodeProducts, mergeHalvernProductContent, type ProductsContent } from './products';
import { decodeShowroom } from './showroom';
import { decodeVideos } from './videos';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const storedFolder = join(root, 'public', 'content');
const modulesFolder = join(root, 'build', 'demo-content', 'modules');

function readJson(file: string): unknown {
  if (!existsSync(file)) throw new Error(`${relative(root, file)} is missing: run node tools/demo-content/generate.mjs --profile demo first`);
  return JSON.parse(readFileSync(file, 'utf8')) as unknown;
}

const stored = (name: string) => readJson(join(storedFolder, `${name}.json`));
const moduleData = (scope: string, key: string) => readJson(join(modulesFolder, scope, `${key}.json`));

function filesBelow(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesBelow(join(folder, entry.name)) : [join(folder, entry.name)],
  );
}

describe('stored content files', () => {
  it('the products file decodes and, merged with the product line, holds 445 products', () => {
    const base = stored('products') as ProductsContent;
    expect(decodeProducts(base).products).toHaveLength(408);

    const merged = mergeHalvernProductContent(base);
    expect(merged.products).toHaveLength(445);
    const byId = new Map(merged.categories.map((category) => [category.id, category]));
    expect(byId.get('soft-furnishing')).toMatchObject({ itemCount: 35, icon: 'SOFT_FURNISHING' });
    expect(byId.get('wall-panel')?.itemCount).toBe(28);
    expect(merged.materialCollections).toHaveLength(15);
    // The merged catalogue is itself valid content, product-line pictures included.
    expect(decodeProducts(merged).products).toHaveLength(445);
  });

  it('the compiled-in product line decodes', () => {
    const line = decodeProducts(nivraHalvernProductContent);
    expect(line.products).toHaveLength(37);
    expect(line.products.flatMap((product) => product.assets ?? [])).toHaveLength(241);
  });

  it('the documents file decodes with its page manifests in place', () => {
    const file = stored('documents') as { documents: ManagedDocument[] };
    const decoded = decodeDocuments(file);
    expect(decoded.documents).toHaveLength(10);
    expect(decoded.documents.every((document) => document.access === 'PUBLIC_PRESENTATION')).toBe(true);

    const bundles = decoded.documents.filter((document) => document.source.type === 'pageBundle');
    expect(bundles).toHaveLength(7);
    const withManifests = {
      ...file,
      documents: file.documents.map((document) => {
        const { localUrl } = document.source;
        if (document.source.type !== 'pageBundle' || !localUrl) return document;
        return { ...document, source: { ...document.source, manifest: readJson(join(root, 'public', localUrl)) } };
      }),
    };
    expect(decodeDocuments(withManifests).documents.filter((document) => document.source.manifest)).toHaveLength(7);
  });

  it('every stored page manifest decodes', () => {
    const manifests = filesBelow(join(storedFolder, 'documents')).filter((file) => file.endsWith('.json'));
    expect(manifests).toHaveLength(7);
    for (const file of manifests) expect(decodePageManifest(readJson(file)).singlePageCount).toBeGreaterThan(0);
  });

  it('the videos and legacy cases files decode', () => {
    const videos = decodeVideos(stored('videos'));
    expect([videos.brandVideos.length, videos.caseFallbackVideos.length]).toEqual([8, 15]);
    const legacy = decodeLegacyCases(stored('legacy-cases'));
    expect([legacy.categories.length, legacy.cases.length]).toEqual([8, 59]);
  });
});

describe.each(['public', 'member'])('the %s content modules of the demo backend', (scope) => {
  it('decode with the loaders\u2019 decoders', () => {
    const products = decodeProducts(moduleData(scope, 'products'));
    const merged = mergeHalvernProductContent(stored('products') as ProductsContent);
    expect(products.products.map((product) => product.id)).toEqual(merged.products.map((product) => product.id));
    expect(products.categories.map((category) => [category.id, category.itemCount, category.icon])).toEqual(
      merged.categories.map((category) => [category.id, category.itemCount, category.icon]),
    );

    const documents = decodeDocuments(moduleData(scope, 'documents'));
    const restricted = documents.documents.filter((document) => document.access !== 'PUBLIC_PRESENTATION');
    expect(restricted.length > 0).toBe(scope === 'member');

    expect(decodeVideos(moduleData(scope, 'videos')).brandVideos.length).toBeGreaterThan(0);
    expect(decodeLegacyCases(moduleData(scope, 'legacy-cases')).cases.length).toBeGreaterThan(0);
    const brand = decodeBrand(moduleData(scope, 'brand'));
    expect(brand.hero.imageUrl).toMatch(/^https:\/\//);
    expect(brand.materialPartners?.length).toBeGreaterThan(0);
    expect(decodeShowroom(moduleData(scope, 'showroom')).visibleTopCategories).toHaveLength(8);
  });
});
