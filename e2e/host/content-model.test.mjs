// The content loaders inside the real host. With the demo backend down they fall back to the
// content files stored with the UI (served by the host like the rest of the UI) and the compiled-in
// product line; once the backend is up and an employee is signed in, they read the content
// modules, documents in member scope.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const summary = (options) => `${waitInPage('window.__nivraE2E')}
  const content = await window.__nivraE2E.loadContentModel();
  const options = ${JSON.stringify(options)};
  const [products, documents, videos, legacy, brand, showroom] = await Promise.all([
    content.loadProducts(options), content.loadDocuments(options), content.loadVideos(options),
    content.loadLegacyCases(options), content.loadBrand(options), content.loadShowroomPolicy(options)]);
  const category = (id) => products.categories.find((c) => c.id === id)?.itemCount ?? null;
  return {
    products: products.products.length, softFurnishing: category('soft-furnishing'), wallPanel: category('wall-panel'),
    documents: documents.documents.length,
    memberOnly: documents.documents.filter((d) => d.access !== 'PUBLIC_PRESENTATION').length,
    brandVideos: videos.brandVideos.length, caseVideos: videos.caseFallbackVideos.length, legacyCases: legacy.cases.length,
    hero: typeof brand.hero.imageUrl === 'string', showroom: showroom.visibleTopCategories.length,
  };`;

// The member documents read straight from the service, without the loader's fallback, so that a
// failed read shows its own error instead of the stored public files.
const memberDocumentsRead = `${waitInPage('window.__nivraE2E')}
  try {
    const result = await window.__nivraE2E.loadContentModule('documents', (value) => value, { scope: 'member', forceRefresh: true });
    return { source: result.source, documents: result.data.documents.length };
  } catch (error) {
    return { error: String(error && error.code) + ': ' + String(error && error.message), cause: String(error && error.cause && (error.cause.message ?? error.cause)) };
  }`;

let server;
after(async () => server?.stop());

test('loaders read the stored files without the backend and the modules with it', async (t) => {
  const host = startHost({ steps: true });
  try {
    const stored = await host.step(summary({}), 'loading without the backend');
    assert.deepEqual(stored, {
      products: 445, softFurnishing: 35, wallPanel: 28, documents: 10, memberOnly: 0,
      brandVideos: 8, caseVideos: 15, legacyCases: 59, hero: false, showroom: 8,
    });

    server = await startDemoServer();
    const session = await signIn(host, server, '13800000001');
    assert.equal(session.signedIn, true, JSON.stringify(session));
    const modules = await host.step(summary({ forceRefresh: true }), 'loading from the backend');
    if (modules.memberOnly === 0) {
      // The member documents fell back to the stored files: the report names what a read without
      // the fallback then gives, next to the host's log.
      const direct = await host.step(memberDocumentsRead, 'reading the member documents without fallback');
      t.diagnostic(`member documents fell back to the stored files; a direct read then gave ${JSON.stringify(direct)}`);
      t.diagnostic(host.stderr.slice(-4000));
    }
    assert.equal(modules.products, 445);
    assert.deepEqual([modules.softFurnishing, modules.wallPanel], [35, 28]);
    assert.ok(modules.documents > 10 && modules.memberOnly > 0, JSON.stringify(modules));
    assert.equal(modules.hero, true, 'the brand module was not read');
    assert.equal(modules.showroom, 8);
  } finally {
    await host.stop();
  }
});
