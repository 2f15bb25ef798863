// Signing in for real: the login page against the demo backend in the real host, the
// refresh token in the Secret Service and only a marker in local storage, the session
// kept across a restart, renewed while running, and ended when the server revokes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, screenshot, artifactsDir, sleep, visibleWindows } from '../lib/host.mjs';
import { demoProfile } from '../lib/cdn-stub.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, sessionState, waitInPage } from '../lib/signin.mjs';

const MOBILE = '13800000001';
const USER_ID = 10001;

const waitFor = waitInPage;

function storedRefreshToken() {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', demoProfile.identity.applicationId,
      'account', 'app-refresh-token-v1'], { encoding: 'utf8' });
  } catch {
    return '';
  }
}

let server;
before(async () => {
  server = await startDemoServer();
});
after(async () => server?.stop());

test('sign in, restart, renewal and revocation in the real host', async () => {
  const home = mkdtempSync(join(tmpdir(), 'nivra-accounts-'));
  try {
    let host = startHost({ home, steps: true });
    try {
      const signedIn = await signIn(host, server, MOBILE, async () => {
        await host.waitFor(() => visibleWindows(host.child.pid).some((w) => w.width >= 1440), 'the revealed window');
        await sleep(500);
        mkdirSync(artifactsDir, { recursive: true });
        screenshot(join(artifactsDir, 'login-page.png'));
      });
      assert.equal(signedIn.signedIn, true, 'the login page is still shown');
      assert.equal(signedIn.refreshInRecord, '__nivra_native_secure_store__', 'the record must hold only the marker');
      const token = storedRefreshToken();
      assert.ok(token.length >= 32, 'the refresh token is not in the Secret Service');
      assert.ok(!JSON.stringify(signedIn).includes(token));
      screenshot(join(artifactsDir, 'signed-in-root.png'));
    } finally {
      await host.stop();
    }

    // A restart keeps the session.
    host = startHost({ home, steps: true });
    try {
      const again = await host.step(`${waitFor("document.querySelector('#root *') && !document.querySelector('.startup-placeholder')")}
        await new Promise((r) => setTimeout(r, 1000));
        ${sessionState}`, 'the restarted client');
      assert.equal(again.signedIn, true, 'signed out after a restart');

      // Renewal while running: the server expires the access token; a revalidation renews it.
      assert.equal((await server.admin('/admin/tokens/expire', { userId: USER_ID, kind: 'access' })).status, 200);
      const renewed = await host.step(`
        const before = JSON.parse(localStorage.getItem('nivra.desktop.app-session')).accessToken;
        window.dispatchEvent(new Event('focus'));
        ${waitFor("JSON.parse(localStorage.getItem('nivra.desktop.app-session') || '{}').accessToken !== before")}
        const result = (() => { ${sessionState} })();
        return { ...result, changed: result.accessToken !== before };`, 'renewing the session');
      assert.equal(renewed.changed, true, 'the access token was not renewed');
      assert.equal(renewed.signedIn, true);

      // Revocation on the server signs the client out.
      assert.equal((await server.admin(`/admin/users/${USER_ID}/revoke-sessions`)).status, 200);
      await server.admin('/admin/tokens/expire', { userId: USER_ID, kind: 'access' });
      const revoked = await host.step(`
        window.dispatchEvent(new Event('focus'));
        ${waitFor("document.querySelector('.login-panel')")}
        ${sessionState}`, 'the revoked session');
      assert.equal(revoked.loginShown, true, 'the revoked session is still shown');
      assert.equal(revoked.refreshInRecord, null);
      await sleep(500);
      assert.equal(storedRefreshToken(), '', 'the refresh token stayed in the Secret Service');
    } finally {
      await host.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
