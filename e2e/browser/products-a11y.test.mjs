// The home page, the product centre and a product detail page (with its lightbox open) in the
// browser preview against the demo backend, checked with axe-core in both themes (the page area;
// the shell's own title bar, sidebar and top bar are not part of these pages). No serious or
// critical violation may remain. The product centre is also driven by keyboard alone: Tab reaches
// the search field and a card, Enter opens the detail page.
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
  // The pages' own area (the lightbox included); the shell around it is checked with the shell.
  const result = await page.evaluate(() => window.axe.run({ include: [['.shell-page']] }, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} (${n.failureSummary})`).join(', ')}`);
}

async function inBothThemes(page, what, { modal = false } = {}) {
  for (const theme of ['light', 'dark']) {
    if (modal) {
      // The shell's switch is behind the modal dialog.
      await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
    } else {
      // Through the shell's own switch, so the theme change goes the way a user's does.
      for (let i = 0; i < 4 && (await page.evaluate(() => document.documentElement.dataset.theme)) !== theme; i += 1) {
        await page.getByRole('button', { name: '切换外观' }).click();
        await page.waitForTimeout(150);
      }
    }
    await page.waitForTimeout(500);
    assert.deepEqual(await seriousViolations(page), [], `${what}, ${theme}`);
  }
}

test('home page, product centre and detail page have no serious accessibility violation', async () => {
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

    await page.locator('.home-library-card__figure').first().filter({ hasNotText: '—' }).waitFor({ timeout: 20000 });
    await inBothThemes(page, 'home page');

    await page.evaluate(() => { location.hash = '#/products'; });
    await page.locator('.products-grid .product-card').first().waitFor({ timeout: 20000 });
    await inBothThemes(page, 'product centre');

    // Keyboard alone: the search field, then the first card, then its detail page.
    await page.locator('.products-search__input').focus();
    await page.keyboard.type('吸塑');
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.className ?? '');
    assert.match(focused, /product-card/);
    await page.keyboard.press('Enter');
    await page.locator('.product-info__title').waitFor({ timeout: 20000 });
    await inBothThemes(page, 'detail page');

    await page.getByRole('button', { name: '全屏查看' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await inBothThemes(page, 'lightbox', { modal: true });
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});
