// The AI design windows in the real host against the demo backend: PAI signs employee A in by
// itself; its pages reach neither the command bridge nor the UI's files; signing out closes the
// PAI and KAI windows; employee B gets a profile of his own (B's account, none of A's cookies);
// A's profile still holds A's sign-in later; Dreamer opens without a scope; an employee without
// a PAI account gets the site's sign-in page to fill in by hand. Screenshots of the page in both
// themes and of the portal windows go to build/e2e-artifacts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, screenshot, artifactsDir, sleep, visibleWindows, portalProbe } from '../lib/host.mjs';
import { demoProfile } from '../lib/cdn-stub.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const A = { mobile: '13800000001', pai: 'nivra_bj_zhangwei', userId: 10001 };
const B = { mobile: '13800000002', pai: 'nivra_tj_lina', userId: 10002 };
const NO_PAI = { mobile: '13800000006' };

// FNV-1a 128 of "http://127.0.0.1:4096" + tenant 1, dealer 101, user 10001 (8 bytes each) +
// version 1 (4 bytes), standard offset basis, computed independently of the host.
const A_PAI_FOLDER = 'b7bee1fbe38488e1b54a90e9c5159d2a';

let server;
before(async () => {
  server = await startDemoServer({ smsInterval: 1 });
});
after(async () => server?.stop());

function shot(name) {
  mkdirSync(artifactsDir, { recursive: true });
  screenshot(join(artifactsDir, `ai-portals-${name}.png`));
}

const openCard = (title) => `
  ${waitInPage(`document.querySelector('button[aria-label="进入设计工作台：${title}"]:not(:disabled)')`)}
  document.querySelector('button[aria-label="进入设计工作台：${title}"]').click();
  ${waitInPage(`document.querySelector('.ai-workspace__open[aria-busy="true"]')`, 2000, { optional: true })}
  ${waitInPage(`!document.querySelector('.ai-workspace__open[aria-busy="true"]')`, 30000)}
  await new Promise((r) => setTimeout(r, 200));
  return document.querySelector('.ai-design__status').textContent;`;

const goToAiDesign = `location.hash = '#/ai-design';
  ${waitInPage("document.querySelector('.ai-workspace')", 20000)}
  return [...document.querySelectorAll('.ai-workspace__title')].map((n) => n.textContent);`;

// Waits in the PAI window until the editor shows the signed-in designer, then looks for every way
// back into the host: the bridge handler, the page-side bridge, the UI scheme, also from a frame.
const editorAndIsolation = `
  const deadline = Date.now() + 30000;
  const ready = () => location.pathname === '/editor/design' && document.querySelector('.toolbar .user')?.textContent &&
    !document.documentElement.hasAttribute('data-nivra-pai-workspace');
  while (Date.now() < deadline && !ready()) {
    await new Promise((r) => setTimeout(r, 100));
  }
  const frame = document.createElement('iframe');
  document.body.appendChild(frame);
  const reach = async (w) => {
    let ui = 'loaded';
    try { await w.fetch('nivra://app/index.html'); } catch { ui = 'refused'; }
    let posted = 'no handler';
    const handler = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.nivraBridge;
    if (handler) {
      try { await handler.postMessage(JSON.stringify({ kind: 'invoke', name: 'close_pai_portal', args: {} })); posted = 'answered'; }
      catch (e) { posted = 'refused: ' + e.message; }
    }
    return { bridge: typeof w.__NIVRA_HOST__, posted, ui };
  };
  const result = {
    path: location.pathname,
    user: document.querySelector('.toolbar .user')?.textContent ?? '',
    title: document.title,
    top: await reach(window),
    frame: await reach(frame.contentWindow),
    overlay: !!document.getElementById('nivra-pai-workspace-loading'),
  };
  frame.remove();
  return result;`;

const noWindowAccess = { bridge: 'undefined', posted: 'no handler', ui: 'refused' };

function portalTitles(host) {
  return visibleWindows(host.child.pid).map((w) => w.name).filter((n) => /派设计|酷设计|梦享家/.test(n));
}

function signInCount() {
  return (server.output.match(/POST \/api\/login 200/g) ?? []).length;
}

test('AI design windows per employee in the real host', async () => {
  const probeDir = mkdtempSync(join(tmpdir(), 'nivra-portal-probe-'));
  const home = mkdtempSync(join(tmpdir(), 'nivra-portals-'));
  const host = startHost({ home, steps: true, env: { NIVRA_TEST_PORTAL_PROBE_DIR: probeDir } });
  const portal = portalProbe(host, probeDir);
  const profiles = join(home, 'data', demoProfile.identity.applicationId);
  try {
    // Employee A: the page in both themes.
    assert.equal((await signIn(host, server, A.mobile)).signedIn, true);
    assert.deepEqual(await host.step(goToAiDesign, 'the AI design page'), ['梦享家', '派设计', '酷设计']);
    await host.waitFor(() => visibleWindows(host.child.pid).some((w) => w.width >= 1440), 'the revealed window');
    await host.step(`localStorage.setItem('nivra.desktop.theme', 'light'); document.documentElement.setAttribute('data-theme', 'light');
      ${waitInPage("[...document.querySelectorAll('.ai-design__posters img')].every((i) => i.complete)")} return true;`);
    await sleep(600);
    shot('page-light');
    await host.step(`document.querySelector('[aria-label="切换外观"]').click(); await new Promise((r) => setTimeout(r, 500));
      return document.documentElement.getAttribute('data-theme');`, 'the dark theme');
    await sleep(300);
    shot('page-dark');

    // A opens PAI: the window signs A in by itself and shows the editor.
    const signInsBefore = signInCount();
    assert.equal(await host.step(openCard('派设计'), 'opening PAI'), '');
    const paiA = await portal('ai-pai-design', editorAndIsolation, 'A in the PAI editor', 60000);
    assert.equal(paiA.path, '/editor/design');
    assert.equal(paiA.user, `设计师：${A.pai}`);
    assert.equal(paiA.title, '派设计');
    assert.deepEqual(paiA.top, noWindowAccess, 'the PAI page reached the host');
    assert.deepEqual(paiA.frame, noWindowAccess, 'a frame of the PAI page reached the host');
    assert.equal(signInCount(), signInsBefore + 1, 'the PAI window did not sign in exactly once');
    assert.ok(existsSync(join(profiles, 'pai-webview', A_PAI_FOLDER, 'data')), `no profile folder ${A_PAI_FOLDER}`);
    await sleep(1000);
    shot('pai-editor-a');

    // A opens KAI and signs in there by hand.
    assert.equal(await host.step(openCard('酷设计'), 'opening KAI'), '');
    const kai = await portal('ai-kai', `
      ${waitInPage("document.querySelector('#login-form input[name=username]')", 20000)}
      const form = document.getElementById('login-form');
      form.querySelector('[name=username]').value = 'kai-a';
      form.querySelector('[name=password]').value = 'pw';
      form.requestSubmit();
      ${waitInPage("document.getElementById('who').textContent.includes('kai-a')", 10000)}
      return { who: document.getElementById('who').textContent, bridge: typeof window.__NIVRA_HOST__,
               handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nivraBridge) };`,
    'signing in to KAI');
    assert.match(kai.who, /kai-a/);
    assert.equal(kai.bridge, 'undefined');
    assert.equal(kai.handler, false);
    assert.equal(readdirSync(join(profiles, 'kai-webview')).length, 1);

    // A signs out: both windows close.
    await host.step(`await window.__nivraE2E.logoutApp(); ${waitInPage("document.querySelector('.login-panel')")} return true;`, 'signing A out');
    await host.waitFor(() => portalTitles(host).length === 0, 'the portal windows to close', 10000);
    assert.deepEqual(await portal('ai-pai-design', 'return true;'), { missing: true });
    assert.deepEqual(await portal('ai-kai', 'return true;'), { missing: true });

    // B: a profile of B's own, signed in as B.
    assert.equal((await signIn(host, server, B.mobile)).signedIn, true);
    await host.step(goToAiDesign);
    assert.equal(await host.step(openCard('派设计'), 'B opening PAI'), '');
    const paiB = await portal('ai-pai-design', editorAndIsolation, 'B in the PAI editor', 60000);
    assert.equal(paiB.user, `设计师：${B.pai}`, `${JSON.stringify(paiB)}\n${host.stdout.split('\n').filter((l) => l.includes('probe')).join('\n')}\n${host.stderr.slice(-3000)}`);
    assert.equal(readdirSync(join(profiles, 'pai-webview')).length, 2);
    await sleep(800);
    shot('pai-editor-b');
    await host.step(`await window.__nivraE2E.logoutApp(); ${waitInPage("document.querySelector('.login-panel')")} return true;`, 'signing B out');
    await host.waitFor(() => portalTitles(host).length === 0, 'B\'s PAI window to close', 10000);

    // A again: A's profile still holds A's sign-in; no new sign-in at 3vjia.
    const signInsBeforeAgain = signInCount();
    assert.equal((await signIn(host, server, A.mobile)).signedIn, true);
    await host.step(goToAiDesign);
    assert.equal(await host.step(openCard('派设计'), 'A opening PAI again'), '');
    const paiAgain = await portal('ai-pai-design', editorAndIsolation, 'A in the PAI editor again', 60000);
    assert.equal(paiAgain.user, `设计师：${A.pai}`);
    assert.equal(signInCount(), signInsBeforeAgain, 'A had to sign in again');

    // Dreamer opens without a scope, in the shared default profile.
    assert.equal(await host.step(openCard('梦享家'), 'opening Dreamer'), '');
    await host.waitFor(() => portalTitles(host).includes('梦享家'), 'the Dreamer window', 20000);
    const dreamer = await portal('ai-dreamer', `${waitInPage("location.pathname === '/dreamer/' && document.readyState === 'complete'")}
      return { path: location.pathname, bridge: typeof window.__NIVRA_HOST__ };`);
    assert.deepEqual(dreamer, { path: '/dreamer/', bridge: 'undefined' });
    assert.ok(existsSync(join(profiles, 'portal-webview', 'data')));
    await sleep(500);
    shot('dreamer');

    // An employee without a PAI account: the sign-in page, branded, left for the user to fill in.
    await host.step(`await window.__nivraE2E.logoutApp(); ${waitInPage("document.querySelector('.login-panel')")} return true;`);
    await host.waitFor(() => portalTitles(host).length === 0, 'every portal window to close', 10000);
    assert.equal((await signIn(host, server, NO_PAI.mobile)).signedIn, true);
    await host.step(goToAiDesign);
    assert.equal(await host.step(openCard('派设计'), 'opening PAI by hand'), '');
    const manual = await portal('ai-pai-design', `
      ${waitInPage("document.documentElement.getAttribute('data-nivra-pai-login') === 'active'", 20000)}
      await new Promise((r) => setTimeout(r, 600));
      const field = (selector) => document.querySelector(selector)?.value ?? null;
      return { host: location.host, path: location.pathname, state: document.documentElement.getAttribute('data-nivra-pai-login'),
               shell: !!document.getElementById('nivra-pai-login-shell'), title: document.title,
               username: field('input[name=username]'), password: field('input[type=password]'),
               version: window.__NIVRA_PAI_BRANDING_VERSION__ };`, 'the manual sign-in page', 40000);
    assert.deepEqual(manual, {
      host: new URL(demoProfile.origins.threeVjiaSignIn).host, path: '/login', state: 'active', shell: true,
      title: '派设计 · NIVRA', username: '', password: '', version: 'nivra-pai-login-v3',
    });
    await sleep(500);
    shot('pai-manual-sign-in');
  } finally {
    await host.stop();
    rmSync(probeDir, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
});
