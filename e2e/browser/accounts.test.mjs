// Signing in from the browser preview: the UI served as plain files and opened in headless
// Chromium, with no desktop host behind it. The login page against the demo backend, the
// refresh token kept in the stored record (there is no credential store), no host call ever
// tried, the session kept over a reload and renewed from that record, and ended when the
// server revokes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir } from '../lib/host.mjs';
import { demoProfile } from '../lib/cdn-stub.mjs';
import { launchChromium } from '../lib/chromium.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { startPreviewServer } from '../lib/preview-server.mjs';
import { sessionState } from '../lib/signin.mjs';

const MOBILE = '13800000001';
const USER_ID = 10001;
const appApi = demoProfile.origins.appApi;

// Runs before any page script. Without the host there is no bridge, so a host call can only
// show itself as the error the UI raises when it finds none; every such error is recorded
// (also those the UI swallows), by watching the construction of errors.
function watchHostCalls() {
  const attempts = [];
  Object.defineProperty(window, '__hostCallAttempts', { value: attempts });
  window.Error = new Proxy(Error, {
    construct(target, args, newTarget) {
      if (typeof args[0] === 'string' && args[0].includes('未在 NIVRA 桌面客户端中运行')) attempts.push(args[0]);
      return Reflect.construct(target, args, newTarget);
    },
  });
}

const state = (page) => page.evaluate(`(() => { ${sessionState} })()`);
const record = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('nivra.desktop.app-session') ?? 'null'));
const signedInRoot = (page) => page.locator('.shell-topbar').waitFor({ timeout: 30000 });

let server;
let preview;
let browser;
before(async () => {
  preview = await startPreviewServer();
  server = await startDemoServer();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await preview?.stop();
});

test('sign in, reload, renewal and revocation in the browser preview', async () => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN' });
  try {
    await context.addInitScript(watchHostCalls);
    const page = await context.newPage();
    const pageErrors = [];
    const requests = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('request', (request) => requests.push({ url: request.url(), type: request.resourceType() }));
    mkdirSync(artifactsDir, { recursive: true });

    await page.goto(preview.origin);
    await page.locator('input[type=tel]').fill(MOBILE);
    const smsFrom = server.output.length;
    await page.locator('.login-field__action').click();
    const code = await server.smsCode(MOBILE, smsFrom);
    await page.getByRole('status').waitFor();
    await page.screenshot({ path: join(artifactsDir, 'preview-login-page.png'), animations: 'disabled' });
    await page.locator('.login-field__input').nth(1).fill(code);
    await page.locator('.login-form__submit').click();
    await signedInRoot(page);
    await page.waitForLoadState('networkidle');
    await page.screenshot({ path: join(artifactsDir, 'preview-signed-in-root.png'), animations: 'disabled' });

    const signedIn = await state(page);
    assert.equal(signedIn.signedIn, true, `still on the login page: ${signedIn.notice}`);
    const stored = await record(page);
    assert.match(stored.refreshToken, /^nvr_[\w-]{40,}$/, 'the record must hold the refresh token itself, not the host marker');
    assert.ok(stored.refreshExpiresAt > Date.now());
    assert.equal(stored.user.userId, USER_ID);

    // No bridge: nothing injected, no host call tried, the page not marked as a desktop window,
    // and the app API reached directly from the page, never through a host route.
    const runtime = await page.evaluate(() => ({
      bridge: typeof window.__NIVRA_HOST__,
      attempts: window.__hostCallAttempts,
      platform: document.documentElement.getAttribute('data-desktop-platform'),
    }));
    assert.deepEqual(runtime, { bridge: 'undefined', attempts: [], platform: null });
    assert.deepEqual(requests.filter((r) => new URL(r.url).pathname.startsWith('/__host/')), []);
    const login = requests.find((r) => r.url === `${appApi}/app/v1/nivra/auth/login`);
    assert.equal(login?.type, 'fetch', 'the sign-in request did not go from the page to the app API');

    // A reload keeps the session.
    await page.reload();
    await signedInRoot(page);
    assert.equal((await state(page)).signedIn, true, 'signed out by a reload');
    assert.equal((await record(page)).refreshToken, stored.refreshToken);

    // Renewal uses the refresh token of the record: the server expires the access token and a
    // revalidation (window focus) renews both. One validation runs at a time and a focus while
    // one runs is ignored: the validation the upkeep starts at once (after the reload here, after
    // the renewal below) may still be under way, with the server's answer from before the
    // change. So the window is focused again, as a user would, until the change shows.
    assert.equal((await server.admin('/admin/tokens/expire', { userId: USER_ID, kind: 'access' })).status, 200);
    await page.waitForFunction((before) => {
      const now = JSON.parse(localStorage.getItem('nivra.desktop.app-session') ?? 'null');
      if (now && now.accessToken !== before) return true;
      window.dispatchEvent(new Event('focus'));
      return false;
    }, stored.accessToken, { timeout: 20000, polling: 500 });
    const renewed = await record(page);
    assert.match(renewed.refreshToken, /^nvr_/);
    assert.notEqual(renewed.refreshToken, stored.refreshToken, 'the spent refresh token is still in the record');
    assert.equal((await state(page)).signedIn, true);

    // Revocation on the server signs the preview out.
    assert.equal((await server.admin(`/admin/users/${USER_ID}/revoke-sessions`)).status, 200);
    await server.admin('/admin/tokens/expire', { userId: USER_ID, kind: 'access' });
    await page.waitForFunction(() => {
      if (document.querySelector('.login-panel')) return true;
      window.dispatchEvent(new Event('focus'));
      return false;
    }, null, { timeout: 20000, polling: 500 });
    const revoked = await state(page);
    assert.equal(revoked.loginShown, true);
    assert.equal(await record(page), null, 'the revoked session is still stored');

    assert.deepEqual(await page.evaluate(() => window.__hostCallAttempts), [], 'a host call was tried');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});
