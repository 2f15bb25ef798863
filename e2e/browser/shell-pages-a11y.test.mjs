// The shell, the factory live page (consent, then the recordings dialog), the AI design page and
// the profile page (with its software-update section) in the browser preview against the demo
// backend: axe-core finds no serious or critical violation in either theme, and the keyboard
// alone reaches every action of each page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir } from '../lib/host.mjs';
import { SHELL_AREA, actionsKeyboardMisses, seriousViolations, setTheme, signInPreview, tabTo } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

// Every finding of the run, so one run shows all of them.
const findings = [];

async function checkBothThemes(page, what, include) {
  for (const theme of ['light', 'dark']) {
    await setTheme(page, theme);
    await page.screenshot({ path: join(artifactsDir, `preview-a11y-${what}-${theme}.png`), animations: 'disabled' });
    for (const violation of await seriousViolations(page, include)) findings.push(`${what}, ${theme}: ${violation}`);
  }
}

async function keyboardReachesEveryAction(page, what, scope = '.shell-page') {
  for (const missed of await actionsKeyboardMisses(page, scope)) findings.push(`${what}: Tab never reaches ${missed}`);
}

const go = (page, route) => page.evaluate((hash) => { location.hash = hash; }, `#${route}`);

test('shell, factory live, AI design and profile pass axe-core and are reachable by keyboard', async () => {
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    mkdirSync(artifactsDir, { recursive: true });
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(harness.preview.origin);
    await signInPreview(page, harness.server, MOBILE);

    // The shell on an inner page (title bar, sidebar, top bar with search and dealer).
    await go(page, '/ai-design');
    await page.locator('.ai-workspace__open').first().waitFor();
    await checkBothThemes(page, 'shell', SHELL_AREA);
    await keyboardReachesEveryAction(page, 'shell', ':is(.shell-sidebar, .shell-topbar)');

    // AI design: the three workspaces and the tutorials link.
    await checkBothThemes(page, 'ai-design');
    assert.equal(await page.locator('.ai-workspace__open').count(), 3);
    await keyboardReachesEveryAction(page, 'AI design');

    // Factory live: the consent first; nothing plays before it.
    await go(page, '/factory-live');
    await page.getByRole('button', { name: '确认并连接' }).waitFor();
    await page.locator('.factory-recordings__card').first().waitFor({ timeout: 20000 });
    await checkBothThemes(page, 'factory-live-consent');
    await keyboardReachesEveryAction(page, 'factory live consent');
    await page.getByRole('button', { name: '确认并连接' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: '确认并连接' }).waitFor({ state: 'detached' });
    // Session, address and the first segment can take a while on a loaded machine.
    await page.locator('.factory-live__status--live').waitFor({ timeout: 60000 });
    await keyboardReachesEveryAction(page, 'factory live playing');
    assert.ok(await tabTo(page, '.factory-recordings__card'));
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    // The dialog holds the focus: its close button is reached, and Tab never leaves it.
    assert.ok(await tabTo(page, '.recording-dialog__close', 6));
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => !!document.activeElement?.closest('[role=dialog]')), 'focus left the dialog');
    }
    await checkBothThemes(page, 'factory-live-recording', ['.recording-dialog']);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await checkBothThemes(page, 'factory-live-playing');

    // Profile: account, theme, caches, software update (the preview has no updater) and sign-out.
    await go(page, '/profile');
    await page.locator('.profile-card').nth(3).waitFor();
    await checkBothThemes(page, 'profile');
    await keyboardReachesEveryAction(page, 'profile');

    assert.deepEqual(findings, []);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});
