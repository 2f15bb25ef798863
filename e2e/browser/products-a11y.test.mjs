// The home page, the product centre and a product detail page (with its lightbox open) in the
// browser preview against the demo backend, checked with axe-core in both themes (the page area;
// the shell's own title bar, sidebar and top bar are not part of these pages). No serious or
// critical violation may remain. The product centre is also driven by keyboard alone: Tab reaches
// the search field and a card, Enter opens the detail page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { seriousViolations, signInPreview } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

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
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    await page.goto(harness.preview.origin);
    await signInPreview(page, harness.server, MOBILE);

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
