// The home page, the product centre and a product detail page (with its lightbox open) in the
// browser preview against the demo backend, checked with axe-core in both themes (the page area;
// the shell's own title bar, sidebar and top bar are not part of these pages). No serious or
// critical violation may remain. The product centre is also driven by keyboard alone: Tab reaches
// the search field and a card, Enter opens the detail page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inBothThemes, signInPreview } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

// Through the shell's own switch, the way a user changes the theme.
const checkBothThemes = (page, what) => inBothThemes(page, what, { viaSwitch: true });

test('home page, product centre and detail page have no serious accessibility violation', async () => {
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    await page.goto(harness.preview.origin);
    await signInPreview(page, harness.server, MOBILE);

    await page.locator('.home-library-card__figure').first().filter({ hasNotText: '—' }).waitFor({ timeout: 20000 });
    await checkBothThemes(page, 'home page');

    await page.evaluate(() => { location.hash = '#/products'; });
    await page.locator('.products-grid .product-card').first().waitFor({ timeout: 20000 });
    await checkBothThemes(page, 'product centre');

    // Keyboard alone: the search field, then the first card, then its detail page.
    await page.locator('.products-search input').focus();
    await page.keyboard.type('吸塑');
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.className ?? '');
    assert.match(focused, /product-card/);
    await page.keyboard.press('Enter');
    await page.locator('.product-info__title').waitFor({ timeout: 20000 });
    await checkBothThemes(page, 'detail page');

    await page.getByRole('button', { name: '全屏查看' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    // The shell's switch is behind the modal dialog: the theme is set on the document.
    await inBothThemes(page, 'lightbox');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});
