// The factory live page in the real host against the demo backend: nothing is requested before
// consent; after it the default camera plays its live stream (the picture moves between two
// screenshots of the stage); switching channels; the offline camera; the admin switch that makes
// the next session call fail; recorded films in the dialog (a plain MP4 without hls.js and an HLS
// film through it); leaving the page ends every media request. Screenshots in both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, sleep, startHost } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

let server;
before(async () => {
  server = await startDemoServer();
});
after(async () => server?.stop());

const helpers = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check, what, timeoutMs = 40000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what + ': ' + JSON.stringify(document.querySelector('.factory-live')?.innerText));
      await sleep(50);
    }
  };
  const status = () => document.querySelector('.factory-live__status')?.textContent ?? null;
  const stageText = () => document.querySelector('.factory-live__stage')?.innerText ?? '';
  const buttonWith = (text, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.includes(text));`;

/** Screen rectangle of an element of the main window, for cropping screenshots. */
async function screenRect(host, selector) {
  return host.step(`const r = document.querySelector('${selector}').getBoundingClientRect();
    return { x: Math.round(r.x + window.screenX), y: Math.round(r.y + window.screenY), width: Math.round(r.width), height: Math.round(r.height) };`);
}

function shot(name, rect) {
  mkdirSync(artifactsDir, { recursive: true });
  // The window paints a moment after the page changed, more so on a busy machine.
  execFileSync('sleep', ['0.8']);
  const file = join(artifactsDir, `factory-live-${name}.png`);
  const args = ['-window', 'root'];
  if (rect) args.push('-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`);
  execFileSync('import', [...args, file]);
  return file;
}

/** Number of pixels that differ between two images of the same size. */
function differingPixels(first, second) {
  const result = spawnSync('compare', ['-metric', 'AE', '-fuzz', '2%', first, second, 'null:'], { encoding: 'utf8' });
  return Number.parseFloat(result.stderr);
}

const vodRequests = (text) => text.split('\n').filter((line) => /GET \/(live|nivra\/factory-recordings)\//.test(line));

test('factory live: consent, live playback, channels, recordings, leaving', async () => {
  const host = startHost({ steps: true });
  try {
    await host.step(`localStorage.setItem('nivra.desktop.theme', 'light'); return true;`);
    const session = await signIn(host, server, '13800000001');
    assert.equal(session.signedIn, true);

    const requestsBefore = server.output.length;
    const consent = await host.step(`${helpers}
      location.hash = '#/factory-live';
      await until(() => buttonWith('确认并连接'), 'the consent prompt');
      await sleep(1500);
      return { stage: stageText(), status: status(), channels: [...document.querySelectorAll('.factory-live__channel')].map((c) => c.innerText) };`,
      'the consent prompt');
    assert.match(consent.stage, /开始查看实时画面/);
    assert.match(consent.stage, /请确认当前展示环境适合播放工厂现场内容。/);
    assert.equal(consent.status, '等待播放');
    assert.equal(consent.channels.length, 3);
    assert.ok(consent.channels.every((text) => text.includes('待连接')));
    shot('light-consent');
    assert.ok(!server.output.slice(requestsBefore).includes('factory-live/'), 'a factory-live request before consent');

    // Consent: the default camera (channel 3) plays.
    const live = await host.step(`${helpers}
      buttonWith('确认并连接').click();
      await until(() => status() === '实时直播中', 'live playback', 45000);
      const current = document.querySelector('.factory-live__channel--current')?.innerText;
      const states = [...document.querySelectorAll('.factory-live__channel-state')].map((c) => c.textContent);
      const video = document.querySelector('.factory-live__stage video');
      return { current, states, consent: localStorage.getItem('nivra.factoryLive.privacyAccepted.v1'),
               src: video?.currentSrc.slice(0, 5), containers: document.querySelectorAll('[id^="nivra-ezuikit-player-"]').length };`,
      'live playback', 70000);
    assert.match(live.current, /视频3/);
    assert.deepEqual(live.states, ['离线', '在线', '在线']);
    assert.equal(live.consent, 'true');
    assert.equal(live.src, 'blob:', 'the live stream plays through hls.js (media source)');
    assert.equal(live.containers, 1);

    // A moving picture: two screenshots of the stage seconds apart differ.
    const stage = await screenRect(host, '.factory-live__stage');
    const first = shot('stage-1', stage);
    await sleep(3000);
    const second = shot('stage-2', stage);
    const changed = differingPixels(first, second);
    assert.ok(changed > 500, `the stage did not change (${changed} pixels differ)`);
    shot('light-live');

    // Another channel plays without a new session.
    const sessionsBefore = (server.output.match(/factory-live\/session/g) ?? []).length;
    const switched = await host.step(`${helpers}
      [...document.querySelectorAll('.factory-live__channel')].find((c) => c.innerText.includes('视频6')).click();
      await until(() => status() === '正在连接', 'the switch to start', 5000);
      await until(() => status() === '实时直播中', 'channel 6 to play', 45000);
      return { current: document.querySelector('.factory-live__channel--current')?.innerText,
               preferred: localStorage.getItem('nivra.factoryLive.preferredCamera.v1') };`, 'switching to channel 6', 60000);
    assert.match(switched.current, /视频6/);
    assert.equal(switched.preferred, 'factory-cam-06');
    assert.equal((server.output.match(/factory-live\/session/g) ?? []).length, sessionsBefore);

    // The offline camera cannot be reached.
    const offline = await host.step(`${helpers}
      [...document.querySelectorAll('.factory-live__channel')].find((c) => c.innerText.includes('视频1')).click();
      await until(() => stageText().includes('暂时无法显示直播'), 'the offline error');
      return { stage: stageText(), status: status() };`, 'the offline camera');
    assert.match(offline.stage, /直播画面连接失败，请重新连接或切换通道/);
    assert.equal(offline.status, '等待播放');
    shot('light-offline');

    // The admin switch fails the next session request; "重新连接" shows it, the next one plays.
    const fault = await fetch('http://127.0.0.1:4090/admin/faults', {
      method: 'PUT', headers: { Authorization: 'Bearer e2e-admin-token', 'Content-Type': 'application/json' },
      body: JSON.stringify({ factoryLiveSessionFailure: true }),
    });
    assert.equal(fault.status, 200);
    const failedSession = await host.step(`${helpers}
      localStorage.setItem('nivra.factoryLive.preferredCamera.v1', 'factory-cam-03');
      buttonWith('重新连接').click();
      await until(() => stageText().includes('工厂直播服务暂时不可用，请稍后重试'), 'the failed session');
      const text = stageText();
      buttonWith('重新连接').click();
      await until(() => status() === '实时直播中', 'playback after reconnecting', 45000);
      return text;`, 'a failed session', 60000);
    assert.match(failedSession, /暂时无法显示直播/);

    // Dark theme.
    await host.step(`document.querySelector('[aria-label="切换外观"]').click(); await new Promise((r) => setTimeout(r, 600)); return true;`);
    shot('dark-live');

    // Recordings: a plain MP4 without hls.js, an HLS film through it.
    const list = await host.step(`${helpers}
      await until(() => document.querySelectorAll('.factory-recordings__card').length > 0, 'the recordings');
      document.querySelector('.factory-recordings').scrollIntoView();
      return [...document.querySelectorAll('.factory-recordings__card')].map((c) => c.innerText.replace(/\\n+/g, ' | '));`,
      'the recordings list');
    assert.ok(list.length >= 2, JSON.stringify(list));
    assert.match(list[0], /FILM 01/);
    shot('dark-recordings');

    const play = (title) => `${helpers}
      const card = [...document.querySelectorAll('.factory-recordings__card')].find((c) => c.innerText.includes('${title}'));
      card.click();
      const dialog = await until(() => document.querySelector('[role=dialog]'), 'the dialog');
      const video = dialog.querySelector('video');
      await until(() => video.readyState >= 2 && !dialog.querySelector('.recording-dialog__note'), 'the film to play', 30000);
      await sleep(1200);
      return { src: video.currentSrc, time: video.currentTime, focus: document.activeElement?.getAttribute('aria-label'),
               bodyOverflow: document.body.style.overflow,
               versioned: performance.getEntriesByType('resource').some((e) => /index\\.m3u8\\?pv=20260904-cors/.test(e.name)) };`;
    const mp4 = await host.step(play('激光封边产线实拍'), 'the MP4 film', 60000);
    assert.match(mp4.src, /\.mp4$/);
    assert.equal(mp4.focus, '关闭');
    assert.equal(mp4.bodyOverflow, 'hidden');
    assert.ok(mp4.time > 0, `the MP4 film did not advance (${mp4.time})`);
    shot('dark-dialog-mp4');
    const closed = await host.step(`${helpers}
      document.querySelector('[role=dialog]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await until(() => !document.querySelector('[role=dialog]'), 'the dialog to close', 5000);
      await sleep(200);
      return { focus: document.activeElement?.className, overflow: document.body.style.overflow };`, 'closing with Escape');
    assert.match(closed.focus, /factory-recordings__card/);
    assert.equal(closed.overflow, '');

    await host.step(`document.querySelector('[aria-label="切换外观"]').click(); await new Promise((r) => setTimeout(r, 600)); return true;`);
    const hls = await host.step(play('工厂生产实录'), 'the HLS film', 60000);
    assert.match(hls.src, /^blob:/, 'the HLS film plays through hls.js');
    assert.equal(hls.versioned, true, 'HLS requests carry the cache version');
    assert.ok(hls.time > 0);
    shot('light-dialog-hls');
    await host.step(`${helpers}
      document.querySelector('[data-testid=recording-dialog-backdrop]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      await until(() => !document.querySelector('[role=dialog]'), 'the dialog to close', 5000);
      return true;`, 'closing on the backdrop');

    // Leaving the page releases the player: no live or film requests afterwards.
    const left = await host.step(`${helpers}
      location.hash = '#/';
      await until(() => !document.querySelector('.factory-live'), 'leaving the page', 5000);
      await sleep(1500);
      return document.querySelectorAll('video').length;`, 'leaving the page');
    assert.equal(left, 0);
    const mark = server.output.length;
    await sleep(9000);
    assert.deepEqual(vodRequests(server.output.slice(mark)), [], 'media requests after leaving the page');
  } catch (error) {
    // What the backend and the web view said, for the failure report.
    console.log(server.output.split('\n').filter((l) => /factory-live|\/live\/|factory-recordings|media\/public/.test(l)).slice(-40).join('\n'));
    console.log(host.stderr.split('\n').slice(-40).join('\n'));
    throw error;
  } finally {
    await host.stop();
  }
});
