// The home page, the product centre and the product detail page in the real host against the
// demo backend: real counts on the home page and every card leading to its page, the entries an
// account without showroom and factory-live rights never sees, the product centre filtered by
// text and by collection, a detail page with its media rail and lightbox, and a products module
// published anew while the product centre is shown (notice, then the new data). Screenshots in
// both themes go to build/e2e-artifacts/products-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, findWindow, repoRoot, screenshotWhenPainted, sleep, startHost, visibleWindows } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { setInput, signIn, waitInPage } from '../lib/signin.mjs';

const publicModule = (name) => JSON.parse(readFileSync(join(repoRoot, 'build', 'demo-content', 'modules', 'public', `${name}.json`), 'utf8'));

// Shared by every step: waiting in the page, navigating and reading what is shown.
const inPage = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check, what, timeoutMs = 20000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what + ' at ' + location.hash);
      await sleep(25);
    }
  };
  const path = () => location.hash.slice(1) || '/';
  const go = async (to, selector) => { location.hash = '#' + to; await until(() => path() === to && document.querySelector(selector), to); };
  const texts = (selector) => [...document.querySelectorAll(selector)].map((n) => n.textContent);
  ${setInput}
  const setTheme = async (theme) => {
    for (let i = 0; i < 4 && document.documentElement.dataset.theme !== theme; i += 1) {
      document.querySelector('[aria-label="切换外观"]').click();
      await sleep(150);
    }
    return document.documentElement.dataset.theme === theme;
  };
  const figure = (title) => [...document.querySelectorAll('.home-library-card')]
    .find((card) => card.querySelector('.home-library-card__title').textContent === title)
    ?.querySelector('[data-testid=library-figure]').textContent ?? null;`;

let server;
before(async () => {
  server = await startDemoServer();
});
after(async () => server?.stop());

async function shots(host, name, theme = null) {
  mkdirSync(artifactsDir, { recursive: true });
  for (const next of theme ? [theme] : ['light', 'dark']) {
    assert.equal(await host.step(`${inPage} return setTheme('${next}');`, `theme ${next}`), true);
    await screenshotWhenPainted(host, join(artifactsDir, `products-${name}-${next}.png`));
  }
}

async function signedInHost(mobile) {
  const host = startHost({ steps: true });
  await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width >= 1440), 'the revealed window', 30000);
  const state = await signIn(host, server, mobile);
  assert.equal(state.signedIn, true, state.notice);
  return host;
}

/** Activates another window and then the host's main window again. */
async function refocus(host) {
  const main = visibleWindows(host.child.pid).find((w) => w.width >= 1440);
  const other = spawn('xmessage', ['-title', 'nivra-e2e-focus', 'focus'], { stdio: 'ignore' });
  try {
    const id = await findWindow('^nivra-e2e-focus$', 10000);
    execFileSync('xdotool', ['windowactivate', '--sync', id], { timeout: 10000 });
    await sleep(300);
    execFileSync('xdotool', ['windowactivate', '--sync', main.id], { timeout: 10000 });
    await sleep(300);
  } finally {
    other.kill();
  }
}

test('home page, product centre, detail page and a republished products module (full account)', async () => {
  const products = publicModule('products');
  const videos = publicModule('videos');
  const host = await signedInHost('13800000001');
  try {
    // Home page: real counts, the brand hero from the content, every card leads to its page.
    const home = await host.step(`${inPage}
      await go('/', '.home-page');
      await until(() => figure('产品与材质') !== '—' && figure('品牌影片') !== '—', 'the counts');
      // The brand content arrives on its own; until then the built-in hero stands.
      await until(() => texts('.home-hero__title-line')[0] === '艺术筑家', 'the brand hero');
      await until(() => document.querySelector('.home-hero__image').complete, 'the hero picture');
      const links = [...document.querySelectorAll('.home-page a[href]')].map((a) => a.getAttribute('href'));
      return { products: figure('产品与材质'), films: figure('品牌影片'), links,
               hero: document.querySelector('.home-hero__image').naturalWidth > 0,
               title: texts('.home-hero__title-line') };`, 'the home page');
    assert.equal(home.products, String(products.products.length));
    assert.equal(home.films, String(videos.brandVideos.length));
    assert.equal(home.hero, true);
    assert.deepEqual(home.title, ['艺术筑家', '一脉相承']);
    for (const route of ['/showroom', '/products', '/case-videos', '/factory-live', '/knowledge', '/search', '/videos', '/documents', '/ai-design']) {
      assert.ok(home.links.includes(`#${route}`), `no link to ${route}: ${home.links}`);
    }
    await shots(host, 'home');
    await host.step(`document.querySelector('#home-library-title').scrollIntoView({ block: 'center' }); return true;`);
    await shots(host, 'home-overview');

    const reached = await host.step(`${inPage}
      const reached = [];
      const count = document.querySelectorAll('.home-page a[href]').length;
      for (let i = 0; i < count; i += 1) {
        await go('/', '.home-page a[href]');
        const link = document.querySelectorAll('.home-page a[href]')[i];
        const target = link.getAttribute('href').slice(1);
        link.click();
        await until(() => path() === target, 'the page of ' + target, 5000);
        reached.push(target);
      }
      await go('/', '.home-page');
      return reached;`, 'following every home link');
    assert.equal(reached.length, home.links.length);

    // Product centre: the whole catalogue, then text, then a system and one of its collections.
    const centre = await host.step(`${inPage}
      await go('/products', '.products-grid');
      const total = document.querySelector('.products-toolbar__number').textContent;
      const rendered = document.querySelectorAll('.products-grid > li').length;
      const tiles = texts('.products-rail__title');
      return { total, rendered, tiles, index: texts('.products-index__name') };`, 'the product centre');
    assert.equal(Number(centre.total), products.products.length);
    assert.ok(centre.rendered < 80, `${centre.rendered} cards rendered`);
    assert.equal(centre.tiles[0], '全部产品');
    assert.equal(centre.index[0], '全部系列');
    await shots(host, 'centre', 'light');

    const byText = await host.step(`${inPage}
      setInput(document.querySelector('.products-search input'), ' 吸塑 ');
      await until(() => document.querySelector('.products-toolbar__number').textContent !== '${centre.total}', 'the filtered grid');
      await sleep(600);
      return { count: Number(document.querySelector('.products-toolbar__number').textContent), overlines: texts('.product-card__overline') };`, 'filtering by text');
    const expectedByText = products.products.filter((p) => `${p.title} ${p.subtitle} ${p.collection ?? ''}`.toLowerCase().includes('吸塑'));
    assert.equal(byText.count, expectedByText.length);
    assert.ok(byText.count > 0);
    await shots(host, 'filtered-text', 'dark');

    const doorPanel = products.categories.find((c) => c.id === 'door-panel');
    const collection = products.products.find((p) => p.category === doorPanel.category && p.collection)?.collection.trim();
    const byCollection = await host.step(`${inPage}
      setInput(document.querySelector('.products-search input'), '');
      [...document.querySelectorAll('.products-rail__tile')].find((b) => b.textContent.includes(${JSON.stringify(doorPanel.shortTitle)})).click();
      await until(() => texts('.products-toolbar__caption')[0] === ${JSON.stringify(doorPanel.category)}, 'the system');
      [...document.querySelectorAll('.products-index__row')].find((b) => b.querySelector('.products-index__name').textContent === ${JSON.stringify(collection)}).click();
      await until(() => texts('.products-toolbar__caption')[0] === ${JSON.stringify(collection)}, 'the collection');
      await sleep(600);
      return { count: Number(document.querySelector('.products-toolbar__number').textContent),
               pressed: texts('.products-index__row[aria-pressed=true] .products-index__name'),
               heading: texts('.products-index__title') };`, 'filtering by collection');
    assert.equal(byCollection.count, products.products.filter((p) => p.category === doorPanel.category && p.collection?.trim() === collection).length);
    assert.deepEqual(byCollection.pressed, [collection]);
    assert.deepEqual(byCollection.heading, ['材质样册']);
    await shots(host, 'filtered-collection');

    // Detail page of a product with several pictures: media rail, lightbox, Escape.
    const withMedia = products.products.find((p) => (p.assets ?? []).length > 2);
    const detail = await host.step(`${inPage}
      await go(${JSON.stringify(`/products/${encodeURIComponent(withMedia.id)}`)}, '.product-viewer__stage');
      await until(() => document.querySelector('.product-viewer__image')?.complete, 'the picture');
      const rail = [...document.querySelectorAll('.product-viewer__thumb')].map((b) => b.getAttribute('aria-label'));
      document.querySelectorAll('.product-viewer__thumb')[1].click();
      await until(() => document.querySelectorAll('.product-viewer__thumb')[1].getAttribute('aria-current') === 'true', 'the second picture');
      await sleep(800);
      return { rail, title: document.querySelector('.product-info__title').textContent,
               position: document.querySelector('.product-info__position').textContent };`, 'the detail page');
    assert.equal(detail.title, withMedia.title);
    assert.equal(detail.rail.length, withMedia.assets.length);
    assert.match(detail.position, /^\d\d \/ \d\d$/);
    await shots(host, 'detail');

    const lightbox = await host.step(`${inPage}
      const expand = document.querySelector('[aria-label="全屏查看"]');
      expand.focus();
      expand.click();
      await until(() => document.querySelector('.product-lightbox__image')?.complete, 'the lightbox');
      await sleep(500);
      return { focused: document.activeElement.textContent, modal: document.querySelector('[role=dialog]').getAttribute('aria-modal') };`, 'the lightbox');
    assert.deepEqual(lightbox, { focused: '关闭', modal: 'true' });
    await shots(host, 'lightbox', 'dark');
    const closed = await host.step(`${inPage}
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await until(() => !document.querySelector('[role=dialog]'), 'the lightbox to close');
      return document.activeElement.getAttribute('aria-label');`, 'closing the lightbox');
    assert.equal(closed, '全屏查看');

    // A new revision of the module while the product centre shows the old one.
    const changed = structuredClone(products);
    changed.products[0].title = 'E2E 新发布产品';
    await host.step(`${inPage}
      await go('/products', '.products-grid');
      [...document.querySelectorAll('.products-rail__tile')][0].click();
      await until(() => document.querySelector('.products-toolbar__number').textContent === '${centre.total}', 'all products');
      return true;`, 'back to all products');
    const answer = await server.admin('/admin/content/modules/products/publish', { scope: 'public', data: changed });
    assert.equal(answer.status, 200, answer.body);
    await sleep(31_000); // background checks of one module are at least 30 s apart
    await refocus(host);
    const notice = await host.step(`${inPage}
      await until(() => document.querySelector('.content-refresh-status'), 'the notice', 30000);
      await sleep(300);
      return { message: texts('.content-refresh-status__message')[0], action: texts('.content-refresh-status button')[0],
               first: texts('.product-card__title')[0] };`, 'the refresh notice');
    assert.deepEqual(notice, { message: '有新内容可更新', action: '更新内容', first: products.products[0].title });
    await shots(host, 'update-notice', 'light');
    const updated = await host.step(`${inPage}
      document.querySelector('.content-refresh-status button').click();
      await until(() => texts('.product-card__title')[0] === 'E2E 新发布产品' && !document.querySelector('.content-refresh-status'), 'the new data');
      return texts('.product-card__title')[0];`, 'taking the update');
    assert.equal(updated, 'E2E 新发布产品');
    await shots(host, 'updated', 'light');
  } finally {
    await host.stop();
    await server.admin('/admin/content/modules/products/publish', { scope: 'public', data: products });
  }
});

test('an account without showroom and factory-live rights sees neither on the home page', async () => {
  const host = await signedInHost('13800000005');
  try {
    const home = await host.step(`${inPage}
      await go('/', '.home-page');
      await until(() => figure('产品与材质') !== '—', 'the counts');
      return { links: [...document.querySelectorAll('.home-page a[href]')].map((a) => a.getAttribute('href')),
               codes: texts('.home-smart-card__code'), actions: texts('.home-hero__action') };`, 'the home page');
    assert.ok(!home.links.includes('#/showroom'), home.links.join(' '));
    assert.ok(!home.links.includes('#/factory-live'), home.links.join(' '));
    assert.ok(home.links.includes('#/knowledge'));
    assert.deepEqual(home.codes, ['01', '03']);
    assert.deepEqual(home.actions, ['浏览产品体系']);
    await shots(host, 'home-sales', 'light');
  } finally {
    await host.stop();
  }
});
