// Signed self-updates and the profile page in the real host against the demo backend's update
// channel. The client under test is a copy of the test build in a folder of its own (the update
// replaces that copy); the newer release is the same client built as version 0.2.0 and signed
// with the demo key (scripts/demo-release.sh, its own build tree, built on first use).
//
// 1. Signed in, on the profile page: screenshots in both themes; the channel switched to no
//    update, a correctly signed older release, a description that disagrees with its signature,
//    and a tampered artifact: each is refused and the installed executable stays as it was;
//    "清理缓存" empties the host's store file; "退出登录" returns to the login page.
// 2. A fresh start: the automatic check finds 0.2.0, the prompt downloads it with progress,
//    installs it, and the client restarts reporting 0.2.0; the old executable kept beside it is
//    removed by that first start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactsDir, hostBinary, repoRoot, screenshot, sleep, startHost } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const NEXT = '0.2.0';
const work = mkdtempSync(join(tmpdir(), 'nivra-updates-'));
const channel = join(work, 'channel');
const appDir = join(work, 'app');
const installed = join(appDir, 'nivra-desktop');
let server;

const digest = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

function release(args) {
  execFileSync(join(repoRoot, 'scripts', 'demo-release.sh'), args, { cwd: repoRoot, stdio: ['ignore', 'ignore', 'inherit'] });
}

async function setChannel(mode) {
  const response = await fetch('http://127.0.0.1:4090/admin/updates', {
    method: 'PUT',
    headers: { Authorization: 'Bearer e2e-admin-token', 'Content-Type': 'application/json' },
    body: JSON.stringify({ mode }),
  });
  assert.equal(response.status, 200, await response.text());
}

function installClient() {
  rmSync(appDir, { recursive: true, force: true });
  mkdirSync(appDir, { recursive: true });
  copyFileSync(hostBinary, installed);
  execFileSync('chmod', ['755', installed]);
}

before(async () => {
  // The newer release (built once, then incremental) and a correctly signed older one.
  release(['--kind', 'test', NEXT, channel]);
  release(['--from', hostBinary, '0.0.9', channel]);
  server = await startDemoServer({ args: ['--updates', channel] });
});

after(async () => {
  await server?.stop();
  rmSync(work, { recursive: true, force: true });
});

const profileStatus = `
  const rows = [...document.querySelectorAll('.profile-row')];
  const row = rows.find((r) => r.querySelector('h2')?.textContent === '软件更新');
  return { status: row?.querySelector('.profile-status')?.textContent ?? null,
           dialog: document.querySelector('[role=dialog]')?.getAttribute('aria-labelledby') ? document.querySelector('[role=dialog] h2').textContent : null,
           alert: document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null };`;

const clickButton = (text, scope = 'document') => `
  [...${scope}.querySelectorAll('button')].find((b) => b.textContent.trim() === '${text}').click();`;

test('the profile page, refused releases, clearing caches and signing out', async () => {
  installClient();
  const before = digest(installed);
  const home = mkdtempSync(join(work, 'home-'));
  const storeFile = join(home, 'data', 'com.nivra.showroom.demo', 'nivra-desktop-cache.json');
  const host = startHost({ steps: true, binary: installed, home });
  const shots = (name) => {
    mkdirSync(artifactsDir, { recursive: true });
    screenshot(join(artifactsDir, `profile-${name}.png`));
  };
  try {
    await setChannel('none');
    const signedIn = await signIn(host, server, '13800000001');
    assert.equal(signedIn.signedIn, true);
    await host.step(`location.hash = '#/profile';
      ${waitInPage("document.querySelector('.profile-page')")}
      document.querySelector('input[value=light]').click();
      await new Promise((r) => setTimeout(r, 800));
      return true;`, 'the profile page');

    // Light and dark, looked at by hand.
    await sleep(500);
    shots('light');
    await host.step(`document.querySelector('input[value=dark]').click();
      await new Promise((r) => setTimeout(r, 800)); return document.documentElement.getAttribute('data-theme');`);
    shots('dark');
    await host.step(`document.querySelector('input[value=light]').click(); return true;`);

    const check = async (mode, expected) => {
      await setChannel(mode);
      // The check makes the button busy at once; the answer is awaited after that.
      return host.step(`${clickButton('检查更新')}
        await new Promise((r) => setTimeout(r, 300));
        ${waitInPage("![...document.querySelectorAll('.profile-row button')].some((b) => b.disabled)", 30000)}
        ${waitInPage(`document.querySelector('.profile-row .profile-status') && [...document.querySelectorAll('.profile-status')].some((s) => s.textContent.includes('${expected}')) || document.querySelector('[role=dialog]')`, 30000)}
        ${profileStatus}`, `checking with the channel ${mode}`);
    };
    assert.equal((await check('none', '当前已是最新版本')).status, '当前已是最新版本');
    for (const mode of ['older', 'mismatched']) {
      const seen = await check(mode, '暂时无法连接更新服务');
      assert.equal(seen.status, '暂时无法连接更新服务，请稍后重试', mode);
      assert.equal(seen.dialog, null, mode);
    }
    assert.match(host.stderr, /updater\.check: 更新被拒绝：签名版本 0\.0\.9 不高于当前版本 0\.1\.0/);
    assert.match(host.stderr, /updater\.check: 更新被拒绝：发布说明的版本 1\.0\.0 与签名版本 0\.2\.0 不一致/);

    // A tampered artifact: offered, downloaded, refused by its signature; nothing installed.
    const offered = await check('tampered', '发现新版本');
    assert.equal(offered.dialog, `发现新版本 ${NEXT}`);
    const refused = await host.step(`${clickButton('立即更新', "document.querySelector('[role=dialog]')")}
      ${waitInPage("document.querySelector('[role=dialog] [role=alert]')", 120000)}
      ${profileStatus}`, 'installing a tampered artifact', 130000);
    assert.equal(refused.alert, '更新未完成，请检查网络后重试');
    assert.match(host.stderr, /签名无效/);
    shots('update-refused');
    assert.equal(digest(installed), before, 'the installed executable changed');
    assert.deepEqual(readdirSync(appDir), ['nivra-desktop']);
    assert.equal(await host.step(`return await window.__NIVRA_HOST__.facility('app', 'version');`), '0.1.0');
    await host.step(`${clickButton('稍后提醒', "document.querySelector('[role=dialog]')")} return true;`);

    // Clearing the caches empties the host's store file (filled here the way the runtime adapter fills it).
    await host.step(`const store = (op, args) => window.__NIVRA_HOST__.facility('store', op, { path: 'nivra-desktop-cache.json', ...args });
      await store('load', { defaults: {}, autoSave: false });
      await store('set', { key: 'nivra.desktop:content-module:e2e', value: '{"cached":true}' });
      await store('save');
      return true;`, 'filling the store');
    assert.ok(Object.keys(JSON.parse(readFileSync(storeFile, 'utf8'))).length > 0, 'nothing was cached to clear');
    const cleared = await host.step(`${clickButton('清理缓存')}
      ${waitInPage("[...document.querySelectorAll('.profile-status')].some((s) => s.textContent === '缓存已清理')")}
      return [...document.querySelectorAll('.profile-status')].map((s) => s.textContent);`, 'clearing the caches');
    assert.ok(cleared.includes('缓存已清理'), JSON.stringify(cleared));
    assert.deepEqual(JSON.parse(readFileSync(storeFile, 'utf8')), {});

    // Signing out returns to the login page at once.
    const out = await host.step(`${clickButton('退出登录')}
      ${waitInPage("document.querySelector('.login-panel')")}
      return { login: !!document.querySelector('.login-panel'), session: localStorage.getItem('nivra.desktop.app-session') };`, 'signing out');
    assert.deepEqual(out, { login: true, session: null });
  } finally {
    await host.stop();
  }
});

// Runs in the old and in the restarted client alike (the restart keeps the environment).
const installProbe = `
  const version = await window.__NIVRA_HOST__.facility('app', 'version');
  if (version !== '0.1.0') return { version, started: true, seen: JSON.parse(localStorage.getItem('e2e-update-seen') ?? '[]') };
  ${waitInPage("document.querySelector('[role=dialog]')", 40000)}
  const dialog = document.querySelector('[role=dialog]');
  if (!dialog) return { version, error: 'no update was offered' };
  const title = dialog.querySelector('h2').textContent;
  const seen = [];
  const note = () => {
    const text = document.querySelector('.update-prompt__progress-text')?.textContent;
    if (text && seen[seen.length - 1] !== text) {
      seen.push(text);
      // The old client may be gone before its answer is printed; the new one reads this back.
      localStorage.setItem('e2e-update-seen', JSON.stringify(seen));
    }
  };
  const observer = new MutationObserver(note);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === '立即更新').click();
  ${waitInPage("seen.some((t) => t.startsWith('正在完成安装') || t.startsWith('更新已安装')) || document.querySelector('[role=dialog] [role=alert]')", 120000)}
  observer.disconnect();
  return { version, title, seen, alert: document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null };`;

test('an update is found, downloaded with progress, installed, and the client restarts as the new version', async () => {
  installClient();
  await setChannel('normal');
  const probe = join(work, 'install-probe.js');
  writeFileSync(probe, installProbe);
  const host = startHost({ probeScript: probe, binary: installed });
  const results = () => host.stdout.split('\n').filter((l) => l.startsWith('[test-probe]')).map((l) => JSON.parse(l.slice(13)));
  const deadline = Date.now() + 240000;
  try {
    const restartedOne = () => results().find((r) => r.version === NEXT);
    while (!restartedOne() && Date.now() < deadline && !/test-probe-error/.test(host.stdout)) await sleep(200);
    const restarted = restartedOne();
    const old = results().find((r) => r.version === '0.1.0');
    const diagnostics = `${host.stdout}\n${host.stderr.split('\n').filter((l) => /update/.test(l)).join('\n')}`;
    // The old client may restart before its own answer is printed; when it is, it must be clean.
    if (old) {
      assert.equal(old.alert, null, `${JSON.stringify(old)}\n${diagnostics}`);
      assert.equal(old.title, `发现新版本 ${NEXT}`);
    }
    assert.ok(restarted, `the client did not come back as ${NEXT}\n${diagnostics}`);
    assert.equal(restarted.started, true);
    const seen = old?.seen ?? restarted.seen;
    assert.ok(seen.some((t) => /^正在下载更新/.test(t)), JSON.stringify(seen));
    // Installing takes a moment only; the dialog may go straight on to the restart.
    assert.ok(seen.some((t) => t.startsWith('正在完成安装') || t.startsWith('更新已安装，正在重新启动')), JSON.stringify(seen));
    assert.equal(host.child.exitCode, 0, 'the old client did not quit for the restart');
    // The executable is the signed build of 0.2.0; the old one kept beside it is gone.
    assert.equal(digest(installed), digest(join(repoRoot, 'build', `demo-release-${NEXT}-test`, 'host', 'nivra-desktop')));
    assert.deepEqual(readdirSync(appDir), ['nivra-desktop']);
  } finally {
    // The restarted client is not this test's child: it is found by its unique path.
    try {
      for (const pid of execFileSync('pgrep', ['-f', '-x', installed], { encoding: 'utf8' }).split('\n').filter(Boolean)) {
        process.kill(Number(pid), 'SIGTERM');
      }
    } catch {
      // not running
    }
    await host.stop();
  }
});
