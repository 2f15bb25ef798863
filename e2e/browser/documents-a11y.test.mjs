// The document library and the reader (page bundle, PDF, article, brochure) in the browser preview
// against the demo backend, checked with axe-core in both themes (the page area; the shell is
// checked with the shell). No serious or critical violation may remain. The library is also
// driven by keyboard alone: Tab from the filter reaches the matching row, Enter opens it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inBothThemes, signInPreview } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

// Through the shell's own switch, the way a user changes the theme.
const checkBothThemes = (page, what) => inBothThemes(page, what, { viaSwitch: true });

test('document library and reader have no serious accessibility violation', async () => {
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    await page.goto(harness.preview.origin);
    await signInPreview(page, harness.server, MOBILE);

    await page.evaluate(() => { location.hash = '#/documents'; });
    await page.locator('.documents-row').first().waitFor({ timeout: 20000 });
    await checkBothThemes(page, 'library');

    // Keyboard alone: the filter, past the section tabs to the matching row, which opens the reader.
    await page.locator('input[type=search]').focus();
    await page.keyboard.type('速查卡');
    for (let i = 0; i < 12 && !(await page.evaluate(() => document.activeElement?.classList.contains('documents-row'))); i += 1) {
      await page.keyboard.press('Tab');
    }
    await page.keyboard.press('Enter');
    await page.locator('.article-reader .markdown-body h1').waitFor({ timeout: 20000 });
    assert.equal(await page.evaluate(() => location.hash), '#/documents/nivra-lighting-quick-guide');
    await checkBothThemes(page, 'article');

    const readers = [
      ['page bundle', '#/documents/nivra_technical?page=3', '[data-testid="bundle-sheet"] img[data-image-state="ready"]'],
      ['PDF', '#/documents/nivra-showroom-lighting-standard?page=2', '[data-testid="pdf-page"][data-rendered-page="2"]'],
      ['brochure', '#/documents/nivra-cooperation', '.brochure-page'],
    ];
    for (const [what, hash, ready] of readers) {
      await page.evaluate((target) => { location.hash = target; }, hash);
      // Attached, not visible: a bundle picture prepared at its shown size is painted from its canvas.
      await page.locator(ready).first().waitFor({ state: 'attached', timeout: 30000 });
      await checkBothThemes(page, what);
    }
  } finally {
    await context.close();
  }
});
