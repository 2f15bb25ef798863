// Search, the company page, the web portal and the AI tutorials in the real host against the
// demo backend: a product name, a document title and "展厅" are found and each result opens its
// page; an account without the showroom finds no showroom entries; the brand book's chapters are
// navigated; the partner site shows in the portal frame and reloads; the brand site, which
// refuses framing, opens in a window of its own that has no way to the host; a tutorial plays
// and is saved through the save dialog. Screenshots in both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactsDir, findWindow, portalProbe, repoRoot, painted, screenshotWhenPainted, sleep, startHost } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { answerSaveDialog } from '../lib/save-dialog.mjs';
import { setInput, signIn } from '../lib/signin.mjs';

let server;
before(async () => {
  server = await startDemoServer();
});
after(async () => server?.stop());

const helpers = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check, what, timeoutMs = 30000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what + ': ' + route() + ' ' + document.querySelector('.shell-page')?.innerText.slice(0, 400));
      await sleep(50);
    }
  };
  // The UI routes through the location hash.
  const go = (path) => { location.hash = path; };
  const route = () => location.hash.slice(1);
  const path = () => route().split('?')[0];
  ${setInput}
  const type = (value) => setInput(document.querySelector('.search-page__input'), value);
  const results = () => [...document.querySelectorAll('.search-result')].map((a) => ({ href: a.getAttribute('href').replace(/^#/, ''), title: a.querySelector('.search-result__title').textContent, kind: a.querySelector('.search-result__kind').textContent }));
  const searchFor = async (query) => {
    go('/search');
    await until(() => /已建立 \\d+ 项内容索引/.test(document.querySelector('.search-page__status')?.textContent ?? ''), 'the index');
    type(query);
    await until(() => document.querySelector('.search-page__results'), 'results of ' + query);
    await sleep(200);
    return { results: results(), filters: [...document.querySelectorAll('.search-page__filters .chip')].map((b) => b.textContent), q: new URLSearchParams(route().split('?')[1] ?? '').get('q') };
  };`;

function shot(host, name) {
  mkdirSync(artifactsDir, { recursive: true });
  return screenshotWhenPainted(host, join(artifactsDir, `company-search-${name}.png`));
}

async function setTheme(host, theme) {
  await host.step(`localStorage.setItem('nivra.desktop.theme', '${theme}');
    document.documentElement.setAttribute('data-theme', '${theme}');
    const toggle = document.querySelector('[aria-label="切换外观"]');
    if (toggle && document.documentElement.getAttribute('data-theme') !== '${theme}') toggle.click();
    return true;`);
}

// The label the portal page gives its window when the clock reads this (base 36 of the time).
const BRAND_WINDOW_TIME = 1_765_000_000_000;
const BRAND_WINDOW_LABEL = `portal-${BRAND_WINDOW_TIME.toString(36)}`;

test('search, company page, web portal and AI tutorials for a full account', async () => {
  const probeDir = mkdtempSync(join(tmpdir(), 'nivra-company-portal-probe-'));
  const saved = mkdtempSync(join(tmpdir(), 'nivra-tutorial-saved-'));
  const host = startHost({ steps: true, env: { NIVRA_TEST_PORTAL_PROBE_DIR: probeDir } });
  try {
    await host.step(`localStorage.setItem('nivra.desktop.theme', 'light'); return true;`);
    const session = await signIn(host, server, '13800000001');
    assert.equal(session.signedIn, true, JSON.stringify(session));

    // The shell's search box leads to the search page.
    const opened = await host.step(`${helpers}
      document.querySelector('.shell-search').click();
      await until(() => document.querySelector('.search-page__input'), 'the search page');
      return { path: path() };`);
    assert.deepEqual(opened, { path: '/search' });
    await shot(host, 'search-browse-light');

    const product = await host.step(`${helpers} return searchFor('墨绿静音平开门');`);
    assert.equal(product.results[0]?.title, '墨绿静音平开门', JSON.stringify(product));
    assert.match(product.results[0].href, /^\/products\//);
    assert.equal(product.q, '墨绿静音平开门');
    await shot(host, 'search-product-light');
    const productPage = await host.step(`${helpers}
      document.querySelector('.search-result').click();
      await sleep(300);
      return path();`);
    assert.equal(productPage, product.results[0].href);

    const found = await host.step(`${helpers} return searchFor('板材与环保材料指南');`);
    assert.deepEqual(found.results[0], { href: '/documents/nivra_material_guide', title: '板材与环保材料指南', kind: '资料' });
    const documentPage = await host.step(`${helpers}
      document.querySelector('.search-result').click();
      await sleep(300);
      return path();`);
    assert.equal(documentPage, '/documents/nivra_material_guide');

    // "展厅" also starts document titles, which rank above a title that only contains it.
    const showroom = await host.step(`${helpers} return searchFor('展厅');`);
    assert.deepEqual(showroom.results.find((entry) => entry.kind === '功能'), { href: '/showroom', title: '智慧展厅', kind: '功能' });
    await setTheme(host, 'dark');
    await shot(host, 'search-showroom-dark');
    const showroomPage = await host.step(`${helpers}
      [...document.querySelectorAll('.search-result')].find((node) => node.querySelector('.search-result__title').textContent === '智慧展厅').click();
      await until(() => path() === '/showroom', 'the showroom');
      return path();`);
    assert.equal(showroomPage, '/showroom');

    // The brand book: chapters selected from the navigation follow into the current mark.
    const company = await host.step(`${helpers}
      go('/company');
      await until(() => document.querySelectorAll('.company-nav__button').length > 0, 'the chapters');
      const current = () => document.querySelector('.company-nav__button[aria-current]')?.textContent;
      // The chapter marked current once it is the one expected, or after 5 s whatever it is then.
      const settled = async (expected) => {
        for (const deadline = Date.now() + 5000; current() !== expected && Date.now() < deadline;) await sleep(50);
        return current();
      };
      const scroller = document.querySelector('.shell-page');
      // A chapter is marked current on the click, while its smooth scroll still runs; a scroll
      // set during that run would be overtaken by it.
      const scrollEnded = async () => {
        let last = -1;
        for (let still = 0, deadline = Date.now() + 5000; still < 4 && Date.now() < deadline;) {
          await sleep(50);
          still = scroller.scrollTop === last ? still + 1 : 0;
          last = scroller.scrollTop;
        }
      };
      const first = current();
      const buttons = [...document.querySelectorAll('.company-nav__button')];
      buttons[3].click();
      const afterSelect = await settled('04国际选材');
      await scrollEnded();
      const focused = document.activeElement?.id;
      scroller.scrollTop = 0;
      const atTop = await settled('01艺术源流');
      scroller.scrollTop = scroller.scrollHeight;
      const atEnd = await settled('06品牌结语');
      return { labels: buttons.map((b) => b.textContent), first, afterSelect, focused, atTop, atEnd,
               partners: document.querySelectorAll('.company-partner').length, milestones: document.querySelectorAll('.company-timeline__item').length };`);
    assert.deepEqual(company, {
      labels: ['01艺术源流', '02品牌落地', '03百厂万店', '04国际选材', '05活动礼遇', '06品牌结语'],
      first: '01艺术源流', afterSelect: '04国际选材', focused: 'company-materials', atTop: '01艺术源流', atEnd: '06品牌结语',
      partners: 5, milestones: 3,
    });
    await host.step(`document.querySelector('.shell-page').scrollTop = 0; return true;`);
    await shot(host, 'company-dark');
    await host.step(`${helpers} document.querySelectorAll('.company-nav__button')[3].click(); await sleep(1200); return true;`);
    await shot(host, 'company-materials-dark');
    await setTheme(host, 'light');
    await host.step(`document.querySelector('.shell-page').scrollTop = 0; return true;`);
    await shot(host, 'company-light');

    // The partner site in the portal frame, then reloaded.
    const portal = await host.step(`${helpers}
      go('/browser?url=' + encodeURIComponent('https://127.0.0.1:4103/') + '&title=' + encodeURIComponent('合作伙伴'));
      await until(() => document.querySelector('.portal-stage__frame') && !document.querySelector('.portal-stage__loading'), 'the frame to load');
      const title = document.querySelector('.portal-toolbar__title').textContent;
      [...document.querySelectorAll('.portal-toolbar__button')].find((b) => b.textContent.includes('重新加载')).click();
      await until(() => document.querySelector('.portal-stage__loading'), 'the reload to start', 5000);
      await until(() => !document.querySelector('.portal-stage__loading'), 'the reload to finish');
      return { title, src: document.querySelector('.portal-stage__frame').src, notice: document.querySelector('.portal-notice')?.textContent ?? null };`);
    assert.deepEqual(portal, { title: '哈尔文官网', src: 'https://127.0.0.1:4103/', notice: null });
    await shot(host, 'portal-partner-light');
    await setTheme(host, 'dark');
    await shot(host, 'portal-partner-dark');

    const refused = await host.step(`${helpers}
      go('/browser?url=' + encodeURIComponent('http://127.0.0.1:4103/'));
      await until(() => document.querySelector('.portal-notice'), 'the notice');
      return { frame: !!document.querySelector('.portal-stage__frame'), notice: document.querySelector('.portal-notice__message').textContent };`);
    assert.deepEqual(refused, { frame: false, notice: '网页地址无效，无法在应用内打开。' });

    // The brand website refuses framing: the company page's website button opens it in a window
    // of its own, and the portal page steps back to the company page.
    const brand = await host.step(`${helpers}
      go('/company');
      await until(() => document.querySelector('.company-profile__website'), 'the website button');
      const realNow = Date.now;
      Date.now = () => ${BRAND_WINDOW_TIME};
      // The portal page is shown only until the window is up: take its first state as it appears.
      let first = null;
      let url = null;
      const observer = new MutationObserver(() => {
        if (first || !document.querySelector('.portal-toolbar')) return;
        url = new URLSearchParams(route().split('?')[1]).get('url');
        first = {
          notice: document.querySelector('.portal-notice__message')?.textContent ?? null,
          frame: !!document.querySelector('.portal-stage__frame'),
          retry: [...document.querySelectorAll('.portal-notice__button')].some((b) => b.textContent === '重试'),
          reloadDisabled: [...document.querySelectorAll('.portal-toolbar__button')].find((b) => b.textContent.includes('重新加载')).disabled,
        };
      });
      observer.observe(document.body, { childList: true, subtree: true });
      try {
        document.querySelector('.company-profile__website').click();
        await until(() => first, 'the portal page');
        await until(() => path() === '/company', 'the page to step back once the window is up', 15000);
        return { url, ...first };
      } finally {
        observer.disconnect();
        Date.now = realNow;
      }`);
    assert.deepEqual(brand, {
      url: 'https://127.0.0.1:4102/company/introduction',
      notice: '尼芙拉官网启用了防嵌套保护，正在改用独立应用窗口打开。',
      frame: false,
      retry: false,
      reloadDisabled: true,
    });
    const brandWindow = await findWindow('^尼芙拉品牌官网$');
    const brandProbe = portalProbe(host, probeDir);
    const inside = await brandProbe(BRAND_WINDOW_LABEL, `
      for (let i = 0; i < 200 && !document.querySelector('h1'); i += 1) await new Promise((r) => setTimeout(r, 50));
      return { href: location.href, heading: document.querySelector('h1')?.textContent ?? null,
               bridge: typeof window.__NIVRA_HOST__,
               handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nivraBridge) };`,
      'the brand window', 30000, true);
    assert.deepEqual(inside, { href: 'https://127.0.0.1:4102/company/introduction', heading: '公司介绍', bridge: 'undefined', handler: false });
    await brandProbe(BRAND_WINDOW_LABEL, `${painted()} return true;`, 'the brand window to paint');
    await shot(host, 'brand-window-dark');
    // The main window back in front for the pages that follow.
    execFileSync('xdotool', ['windowminimize', '--sync', brandWindow]);

    // AI tutorials: the module's courses by topic, one played and saved.
    const courses = await host.step(`${helpers}
      go('/ai-design/academy');
      await until(() => document.querySelectorAll('.tutorial-card').length > 0, 'the courses');
      const topicButtons = () => [...document.querySelectorAll('.tutorials-page__topics .chip')];
      const titles = () => [...document.querySelectorAll('.tutorial-card__title')].map((t) => t.textContent);
      const all = titles();
      topicButtons().find((b) => b.textContent === '派设计').click();
      await until(() => titles().length < all.length, 'the topic filter');
      const pai = titles();
      topicButtons().find((b) => b.textContent === '全部').click();
      await until(() => titles().length === all.length, 'all topics again');
      return { topics: topicButtons().map((b) => b.textContent), status: document.querySelector('.tutorials-page__status').textContent,
               count: all.length, pai, firstDuration: document.querySelector('.tutorial-card__duration').textContent };`);
    assert.deepEqual(courses, {
      topics: ['全部', '派设计', '通用技巧', '酷设计', '梦享家'],
      status: '课程目录就绪',
      count: 6,
      pai: ['AI 快速出图与软装搭配', '派设计：户型识别与空间布局'],
      firstDuration: '0:38',
    });
    await shot(host, 'tutorials-dark');
    const playing = await host.step(`${helpers}
      document.querySelector('.tutorial-card').click();
      const video = await until(() => document.querySelector('.tutorial-player__video'), 'the player');
      video.muted = true;
      await video.play().catch(() => undefined);
      await until(() => video.currentTime > 0.3 || document.querySelector('.tutorial-player__failure'), 'playback', 30000);
      return { played: video.currentTime > 0.3, failed: !!document.querySelector('.tutorial-player__failure'),
               src: video.currentSrc, title: document.querySelector('.tutorial-player__title').textContent,
               facts: [...document.querySelectorAll('.tutorial-player__facts dd')].map((d) => d.textContent.trim()),
               focused: document.activeElement?.getAttribute('aria-label') };`);
    assert.deepEqual(playing, {
      played: true,
      failed: false,
      src: 'https://127.0.0.1:4097/nivra/videos/ai-tutorials/2026-07-28/pai-ai-efficiency/master.mp4',
      title: 'AI 快速出图与软装搭配',
      facts: ['0:38', '720 × 1280'],
      focused: '关闭课程',
    });
    await shot(host, 'tutorial-player-dark');

    const savedPath = join(saved, 'tutorial.mp4');
    const saving = host.step(`${helpers}
      document.querySelector('.tutorial-player__download').click();
      await until(() => document.querySelector('.video-download-notice.is-succeeded, .video-download-notice.is-failed'), 'the saved notice', 90000);
      return document.querySelector('.video-download-notice').textContent;`, 'saving the tutorial', 120000);
    const dialog = await answerSaveDialog(host, 1, savedPath);
    assert.equal(dialog.title, '保存视频');
    assert.equal(dialog.suggestedName, 'AI 快速出图与软装搭配.mp4');
    assert.match(await saving, /^视频已保存tutorial\.mp4/);
    const cdnCopy = join(repoRoot, 'build', 'demo-content', 'cdn', 'nivra', 'videos', 'ai-tutorials', '2026-07-28', 'pai-ai-efficiency', 'master.mp4');
    assert.ok(readFileSync(savedPath).equals(readFileSync(cdnCopy)), 'the saved tutorial is the CDN file');
    assert.deepEqual(readdirSync(saved), ['tutorial.mp4'], 'no hidden file is left');

    await setTheme(host, 'light');
    await shot(host, 'tutorial-player-light');
    const closed = await host.step(`${helpers}
      document.querySelector('.tutorial-player').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await until(() => !document.querySelector('.tutorial-player'), 'the player to close');
      return document.activeElement?.className;`);
    assert.equal(closed, 'tutorial-card');
    await shot(host, 'tutorials-light');
  } finally {
    await host.stop();
    rmSync(probeDir, { recursive: true, force: true });
    rmSync(saved, { recursive: true, force: true });
  }
});

test('an account without the showroom finds no showroom entries', async () => {
  const host = startHost({ steps: true });
  try {
    await host.step(`localStorage.setItem('nivra.desktop.theme', 'light'); return true;`);
    const session = await signIn(host, server, '13800000005');
    assert.equal(session.signedIn, true, JSON.stringify(session));
    const showroom = await host.step(`${helpers} return searchFor('展厅');`);
    assert.ok(!showroom.results.some((entry) => entry.href === '/showroom'), JSON.stringify(showroom.results));
    assert.ok(showroom.filters.includes('历史案例 · 0'), JSON.stringify(showroom.filters));
    await shot(host, 'search-no-showroom-light');
  } finally {
    await host.stop();
  }
});
