// The document library and the reader (page bundle, PDF, article, brochure) in the browser preview
// against the demo backend, checked with axe-core in both themes (the page area; the shell is
// checked with the shell). No serious or critical violation may remain. The library is also
// driven by keyboard alone: Tab from the filter reaches the matching row, Enter opens it.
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

// Kept here until the shared helper lands in e2e/lib.
async function seriousViolations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run({ include: [['.shell-page']] }, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} (${n.failureSummary})`).join(', ')}`);
}

async function inBothThemes(page, what) {
  for (const theme of ['light', 'dark']) {
    for (let i = 0; i < 4 && (await page.evaluate(() => document.documentElement.dataset.theme)) !== theme; i += 1) {
      await page.getByRole('button', { name: '切换外观' }).click();
      await page.waitForTimeout(150);
    }
    await page.waitForTimeout(400);
    assert.deepEqual(await seriousViolations(page), [], `${what}, ${theme}`);
  }
}

test('document library and reader have no serious accessibility violation', async () => {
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

    await page.evaluate(() => { location.hash = '#/documents'; });
    await page.locator('.documents-row').first().waitFor({ timeout: 20000 });
    await inBothThemes(page, 'library');

    // Keyboard alone: the filter, past the section tabs to the matching row, which opens the reader.
    await page.locator('input[type=search]').focus();
    await page.keyboard.type('速查卡');
    for (let i = 0; i < 12 && !(await page.evaluate(() => document.activeElement?.classList.contains('documents-row'))); i += 1) {
      await page.keyboard.press('Tab');
    }
    await page.keyboard.press('Enter');
    await page.locator('.article-reader .markdown-body h1').waitFor({ timeout: 20000 });
    assert.equal(await page.evaluate(() => location.hash), '#/documents/nivra-lighting-quick-guide');
    await inBothThemes(page, 'article');

    const readers = [
      ['page bundle', '#/documents/nivra_technical?page=3', '[data-testid="bundle-sheet"] img[data-image-state="ready"]'],
      ['PDF', '#/documents/nivra-showroom-lighting-standard?page=2', '[data-testid="pdf-page"][data-rendered-page="2"]'],
      ['brochure', '#/documents/nivra-cooperation', '.brochure-page'],
    ];
    for (const [what, hash, ready] of readers) {
      await page.evaluate((target) => { location.hash = target; }, hash);
      await page.locator(ready).first().waitFor({ timeout: 30000 });
      await inBothThemes(page, what);
    }
  } finally {
    await context.close();
  }
});
