// The brand videos and case videos pages, each with its player open, in the browser preview
// against the demo backend, checked with axe-core in both themes (the page area and the player;
// the shell's own title bar, sidebar and top bar are checked with the shell). No serious or
// critical violation may remain. The case grid is also driven by keyboard alone: Tab reaches a
// card, Enter opens the reel player, Escape returns the focus to that card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { launchChromium } from '../lib/chromium.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { startPreviewServer } from '../lib/preview-server.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const MOBILE = '13800000001';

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

async function seriousViolations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run({ include: [['.shell-page']] }, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} (${n.failureSummary})`).join(', ')}`);
}

async function inBothThemes(page, what) {
  for (const theme of ['light', 'dark']) {
    await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
    await page.waitForTimeout(400);
    assert.deepEqual(await seriousViolations(page), [], `${what}, ${theme}`);
  }
}

test('brand videos and case videos have no serious accessibility violation and work by keyboard', async () => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    await page.goto(preview.origin);
    await page.locator('input[type=tel]').fill(MOBILE);
    const smsFrom = server.output.length;
    await page.locator('.login-field__action').click();
    const code = await server.smsCode(MOBILE, smsFrom);
    await page.locator('.login-field__input').nth(1).fill(code);
    await page.locator('.login-form__submit').click();
    await page.locator('.shell-topbar').waitFor({ timeout: 30000 });

    await page.evaluate(() => { location.hash = '#/videos'; });
    await page.locator('.brand-film-card').first().waitFor({ timeout: 20000 });
    await inBothThemes(page, 'brand videos');
    await page.locator('.brand-film-card').nth(1).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '关闭视频');
    await inBothThemes(page, 'brand film player');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.match(await page.evaluate(() => document.activeElement?.className ?? ''), /brand-film-card/);

    await page.evaluate(() => { location.hash = '#/case-videos'; });
    await page.locator('.case-card').first().waitFor({ timeout: 20000 });
    await inBothThemes(page, 'case videos');
    await page.locator('.case-videos__search input').focus();
    await page.keyboard.press('Tab');
    assert.match(await page.evaluate(() => document.activeElement?.className ?? ''), /case-card/);
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '关闭播放器');
    await page.keyboard.press('ArrowDown');
    await page.locator('.case-reel__position', { hasText: '02 / ' }).waitFor();
    await inBothThemes(page, 'reel player');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.index), '0');
  } finally {
    await context.close();
  }
});
