// The frameless main window's own title bar in the real host under a window manager:
// caption buttons, dragging the title bar, the theme switch; screenshots of the shell in
// both themes with the sidebar expanded and collapsed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startHost, visibleWindows, screenshot, artifactsDir, sleep } from '../lib/host.mjs';

// A stored session the shell accepts without reaching a server (an unreachable server never
// discards an unexpired local session).
const session = {
  accessToken: 'e2e-access-token', tokenType: 'Bearer', expiresAt: Date.now() + 3600_000,
  user: { userId: 10001, tenantId: 1, tenantCode: 'NIVRA-N', tenantName: '尼芙拉华北大区', dealerId: 101,
    dealerCode: 'BJ-CY-001', dealerName: '北京朝阳旗舰店', username: 'zhangwei', nickname: '张伟',
    mobile: '13800000001', roles: ['dealer_admin'] },
};
const click = (label) => `document.querySelector('[aria-label="${label}"]').click();`;
const pause = (ms) => `await new Promise((r) => setTimeout(r, ${ms}));`;

test('title bar buttons, dragging and the theme switch', async () => {
  const host = startHost({ steps: true });
  const shots = (name) => {
    mkdirSync(artifactsDir, { recursive: true });
    screenshot(join(artifactsDir, `shell-${name}.png`));
  };
  try {
    await host.step(`localStorage.setItem('nivra.desktop.app-session', ${JSON.stringify(JSON.stringify(session))});
      localStorage.setItem('nivra.desktop.theme', 'light');
      setTimeout(() => location.reload(), 50);
      return true;`, 'storing a session');
    const ready = await host.step(`
      const deadline = Date.now() + 15000;
      while (!document.querySelector('[aria-label="窗口控制栏"]') && Date.now() < deadline) ${pause(50)}
      return { bar: !!document.querySelector('[aria-label="窗口控制栏"]'),
               platform: document.documentElement.getAttribute('data-desktop-platform') };`, 'the shell');
    assert.deepEqual(ready, { bar: true, platform: 'linux' });
    await host.waitFor(() => visibleWindows(host.child.pid).some((w) => w.width >= 1440), 'the revealed window');
    await sleep(800);
    shots('light-expanded');

    // Theme switch: the rendered colours change.
    const themes = await host.step(`
      const colour = () => getComputedStyle(document.body).backgroundColor;
      const before = { theme: document.documentElement.getAttribute('data-theme'), colour: colour() };
      ${click('切换外观')}
      ${pause(400)}
      return { before, after: { theme: document.documentElement.getAttribute('data-theme'), colour: colour() } };`, 'switching the theme');
    assert.notEqual(themes.after.theme, themes.before.theme);
    assert.notEqual(themes.after.colour, themes.before.colour);
    await sleep(300);
    shots(`${themes.after.theme}-expanded`);
    await host.step(`${click('收起导航')} ${pause(400)} return true;`);
    shots(`${themes.after.theme}-collapsed`);
    await host.step(`${click('展开导航')} ${pause(300)} return true;`);

    // Restore, then maximize again through the caption button.
    const restored = await host.step(`${click('还原窗口')} ${pause(1200)}
      return !!document.querySelector('[aria-label="最大化窗口"]');`, 'restoring');
    assert.equal(restored, true, 'the button did not turn into "maximize" after restoring');
    const small = await host.waitFor(() => visibleWindows(host.child.pid).find((w) => w.width < 1900), 'a restored window');

    // Dragging the title bar moves the window.
    const grabX = small.x + 200;
    const grabY = small.y + 12;
    execFileSync('xdotool', ['mousemove', String(grabX), String(grabY), 'mousedown', '1']);
    await sleep(300);
    for (let i = 1; i <= 10; i++) {
      execFileSync('xdotool', ['mousemove', String(grabX + i * 15), String(grabY + i * 8)]);
      await sleep(40);
    }
    execFileSync('xdotool', ['mouseup', '1']);
    const moved = await host.waitFor(() => {
      const w = visibleWindows(host.child.pid).find((v) => v.width < 1900);
      return w && (w.x !== small.x || w.y !== small.y) ? w : null;
    }, 'the dragged window to move', 5000);
    assert.ok(moved.x > small.x && moved.y > small.y, `moved from ${small.x},${small.y} to ${moved.x},${moved.y}`);

    const maximized = await host.step(`${click('最大化窗口')} ${pause(1200)}
      return !!document.querySelector('[aria-label="还原窗口"]');`, 'maximizing');
    assert.equal(maximized, true);
    await host.waitFor(() => visibleWindows(host.child.pid).some((w) => w.width >= 1900), 'the maximized window');

    await host.step(`${click('最小化窗口')} ${pause(800)} return true;`, 'minimizing');
    await host.waitFor(() => visibleWindows(host.child.pid).length === 0, 'the minimized window to leave the screen');

    // Closing the main window ends the process.
    await host.step(`setTimeout(() => { ${click('关闭窗口')} }, 50); return true;`, 'closing');
    await host.waitFor(() => host.child.exitCode !== null, 'the process to end after closing', 10000);
  } finally {
    await host.stop();
  }
});
