// Content-module updates as a page shows them, in the real host against the demo backend: a small
// test view built from the real page-data hook, refresh notice and error view reads two public
// modules. A module published anew while it is shown is announced with "有新内容可更新" once the
// window regains focus; pressing "更新内容" loads the new revision and the notice goes away. A module
// withdrawn while it is shown is replaced by its error and stays gone when the view opens again.
// Focus changes are real X focus changes (another window is activated and the main one again).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { artifactsDir, findWindow, screenshot, sleep, startHost, visibleWindows } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { waitInPage } from '../lib/signin.mjs';

const MODULES = ['products', 'brand'];

// Shared by every step: waiting in the page and reading what a view shows.
const inPage = `${waitInPage('window.__nivraE2E')}
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const describe = (module) => {
    const box = document.getElementById('e2e-view-' + module);
    if (!box) return null;
    const notice = box.querySelector('.content-refresh-status');
    return {
      revision: box.querySelector('.e2e-content-module__revision')?.textContent ?? null,
      notice: notice?.querySelector('.content-refresh-status__message')?.textContent ?? null,
      action: notice?.querySelector('button')?.textContent ?? null,
      alert: box.querySelector('[role=alert] .error-state__message')?.textContent ?? null,
    };
  };
  const views = () => ${JSON.stringify(MODULES)}.map(describe);
  const until = async (check, what, timeoutMs = 30000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what + ': ' + JSON.stringify(views()));
      await sleep(25);
    }
  };`;

// Mounts the view of `module` (anew when it is shown already) and waits for its first state;
// `shown` tells whether the module's data appeared at any moment.
const showStep = (module) => `${inPage}
  const state = window.__e2eContentViews;
  let box = document.getElementById('e2e-view-${module}');
  if (!box) {
    box = document.createElement('div');
    box.id = 'e2e-view-${module}';
    document.getElementById('e2e-content-views').append(box);
  }
  let shown = false;
  const observer = new MutationObserver(() => { shown ||= !!box.querySelector('.e2e-content-module__revision'); });
  observer.observe(box, { subtree: true, childList: true, characterData: true });
  state.unmount['${module}']?.();
  state.unmount['${module}'] = state.views.mountContentModuleView(box, '${module}');
  const view = await until(() => { const v = describe('${module}'); return (v.revision || v.alert) && v; }, 'the view of ${module}');
  observer.disconnect();
  return { ...view, shown };`;

let server;
before(async () => {
  server = await startDemoServer();
});
after(async () => server?.stop());

/** Activates another window and then the host's main window again; resolves once the page saw the focus. */
async function refocus(host, mainWindow) {
  const before = await host.step(`return window.__e2eContentViews.focusEvents;`, 'counting focus events');
  const other = spawn('xmessage', ['-title', 'nivra-e2e-focus', 'focus'], { stdio: 'ignore' });
  try {
    const id = await findWindow('^nivra-e2e-focus$', 10000);
    execFileSync('xdotool', ['windowactivate', '--sync', id], { timeout: 10000 });
    await sleep(200);
    execFileSync('xdotool', ['windowactivate', '--sync', mainWindow.id], { timeout: 10000 });
    await host.step(`${inPage} return until(() => window.__e2eContentViews.focusEvents > ${before}, 'the focus event', 10000);`,
      'the page regaining focus');
  } finally {
    other.kill();
  }
}

async function publish(path) {
  const answer = await server.admin(path, { scope: 'public' });
  assert.equal(answer.status, 200, answer.body);
  return JSON.parse(answer.body);
}

test('a new revision is announced and taken with "更新内容"; a withdrawn module is replaced by its error', async () => {
  const host = startHost({ steps: true });
  try {
    const mainWindow = await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width >= 1440), 'the revealed window', 30000);
    await host.step(`${inPage}
      const holder = document.createElement('div');
      holder.id = 'e2e-content-views';
      holder.style.cssText = 'position:fixed;top:96px;left:50%;transform:translateX(-50%);width:560px;z-index:2147483647;' +
        'display:grid;gap:12px;padding:16px;background:#fff;color:#111;border:1px solid #999;border-radius:8px;font-size:14px';
      document.body.append(holder);
      window.__e2eContentViews = { views: await window.__nivraE2E.loadContentViews(), unmount: {}, focusEvents: 0 };
      window.addEventListener('focus', () => { window.__e2eContentViews.focusEvents += 1; });
      return true;`, 'preparing the views');

    const products = await host.step(showStep('products'), 'showing products');
    assert.deepEqual([products.notice, products.alert, products.shown], [null, null, true], JSON.stringify(products));

    // A new revision while the page shows the old one: the page keeps its data until the
    // background check started by the focus announces the new revision.
    const published = await publish('/admin/content/modules/products/publish');
    const newRevision = String(published.scopes.public.revision);
    assert.notEqual(newRevision, products.revision);
    await refocus(host, mainWindow);
    const announced = await host.step(`${inPage}
      return until(() => describe('products').notice && describe('products'), 'the update notice');`, 'the update notice');
    assert.deepEqual(announced, { revision: products.revision, notice: '有新内容可更新', action: '更新内容', alert: null });
    await sleep(300);
    screenshot(join(artifactsDir, 'content-update-notice.png'));

    const taken = await host.step(`${inPage}
      document.querySelector('#e2e-view-products .content-refresh-status button').click();
      return until(() => describe('products').revision === ${JSON.stringify(newRevision)} && !describe('products').notice
        && describe('products'), 'the new revision');`, 'taking the update');
    assert.deepEqual(taken, { revision: newRevision, notice: null, action: null, alert: null });

    // Withdrawn while shown: the background check of the next focus replaces it with its error.
    // Checks of one module are at least 30 s apart and every shown module was checked on the
    // focus above, so this view opens only now.
    const brand = await host.step(showStep('brand'), 'showing brand');
    assert.deepEqual([brand.notice, brand.alert, brand.shown], [null, null, true], JSON.stringify(brand));
    const withdrawn = await publish('/admin/content/modules/brand/withdraw');
    assert.equal(withdrawn.scopes.public.withdrawn, true);
    await refocus(host, mainWindow);
    const denied = await host.step(`${inPage}
      return until(() => describe('brand').alert && views(), 'the withdrawn module to go');`, 'the withdrawn module');
    assert.deepEqual(denied, [
      { revision: newRevision, notice: null, action: null, alert: null },
      { revision: null, notice: null, action: null, alert: '该栏目当前未开放' },
    ]);

    // Opened again, the view never shows the withdrawn module, not even from the stored copy.
    const reopened = await host.step(showStep('brand'), 'reopening the withdrawn module');
    assert.deepEqual(reopened, { revision: null, notice: null, action: null, alert: '该栏目当前未开放', shown: false });
  } finally {
    await host.stop();
  }
});
