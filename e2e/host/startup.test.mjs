// The real host under a window manager: splash first, main window revealed after the
// UI's first render, splash closed; the served page is held to its content policy and
// frames inside it cannot use the command bridge.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, visibleWindows, screenshot, artifactsDir, sleep } from '../lib/host.mjs';
import { demoProfile, startHttpsStub } from '../lib/cdn-stub.mjs';

const FRAME_ORIGIN = demoProfile.origins.makerSite; // a site the page's policy allows as a frame
const framePage = `<!doctype html><meta charset="utf-8"><script>
(async () => {
  const result = {};
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nivraBridge;
  result.handlerVisible = !!handler;
  if (handler) {
    try {
      await handler.postMessage(JSON.stringify({ kind: 'invoke', name: 'complete_startup', args: null }));
      result.invoke = 'accepted';
    } catch (error) {
      result.invoke = String(error.message);
    }
  }
  try { result.parentHost = typeof parent.__NIVRA_HOST__; } catch (error) { result.parentHost = 'blocked'; }
  result.ownHost = typeof window.__NIVRA_HOST__;
  parent.postMessage({ probe: result }, '*');
})();
</script>`;

let frameServer;
before(async () => {
  frameServer = await startHttpsStub(FRAME_ORIGIN, (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(framePage);
  });
});
after(() => frameServer?.close());

test('splash, reveal after first render, content policy and frame isolation', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'nivra-probe-'));
  const probe = join(dir, 'probe.js');
  writeFileSync(
    probe,
    readFileSync(join(import.meta.dirname, 'startup-probe.js'), 'utf8').replace(
      'PROBE_FRAME_URL',
      JSON.stringify(`${FRAME_ORIGIN}/frame.html`),
    ),
  );
  const host = startHost({ probeScript: probe });
  try {
    const splash = await host.waitFor(
      () => visibleWindows(host.child.pid).find((w) => w.width === 440 && w.height === 280),
      'the splash window',
      10000,
    );
    assert.equal(splash.name, 'NIVRA 尼芙拉');
    mkdirSync(artifactsDir, { recursive: true });
    await sleep(700); // let the splash page paint its first frames
    screenshot(join(artifactsDir, 'startup-splash.png'));

    const main = await host.waitFor(
      () => visibleWindows(host.child.pid).find((w) => w.width >= 1440),
      'the revealed main window',
      20000,
    );
    assert.equal(main.name, 'NIVRA 尼芙拉');
    await host.waitFor(() => visibleWindows(host.child.pid).length === 1, 'the splash to close', 3000);
    // Revealed by the UI's report, not by the 10 s fallback.
    assert.doesNotMatch(host.stderr, /frontend did not complete startup/);

    const result = await host.waitFor(() => host.probeResult(), 'the page probe', 40000);
    assert.equal(result.platform, 'linux');
    assert.equal(result.hostPresent, 'object');
    assert.equal(result.inlineScriptRan, false, 'an inline script without the nonce ran');
    assert.ok(result.violations.includes('script-src') || result.violations.includes('script-src-elem'),
      `no CSP violation reported: ${JSON.stringify(result.violations)}`);
    assert.equal(result.unknownCommand, 'command no_such_command not found');
    assert.deepEqual(result.completeStartupAgain, { ok: true, value: null });

    assert.ok(!result.frame.timeout, 'the framed page never answered');
    assert.equal(result.frame.ownHost, 'undefined');
    assert.equal(result.frame.parentHost, 'blocked');
    assert.notEqual(result.frame.invoke, 'accepted');
    if (result.frame.handlerVisible) {
      assert.equal(result.frame.invoke, 'bridge access denied');
      assert.match(host.stderr, /refused a bridge message without the launch secret in window main/);
    }

    await sleep(500);
    mkdirSync(artifactsDir, { recursive: true });
    screenshot(join(artifactsDir, 'startup-revealed.png'));
  } finally {
    await host.stop();
  }
});
