// The smart showroom in the browser preview (headless Chromium, no desktop host) against the
// demo backend: the page opens with a real picture, and axe-core finds no serious or critical
// accessibility violation in either theme, with the filter panel open and while searching.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir } from '../lib/host.mjs';
import { seriousViolations, signInPreview } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

const stageReady = (page) =>
  page.waitForFunction(() => {
    const image = document.querySelector('.showroom-stage__image');
    return image && image.dataset.imageState === 'ready' && image.naturalWidth > 0;
  }, null, { timeout: 30000 });

test('the showroom opens in the browser preview and passes axe-core in both themes', async () => {
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN' });
  try {
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    mkdirSync(artifactsDir, { recursive: true });
    await page.goto(harness.preview.origin);
    await page.evaluate(() => localStorage.setItem('nivra.desktop.theme', 'light'));
    await signInPreview(page, harness.server, MOBILE);

    for (const theme of ['light', 'dark']) {
      await page.evaluate((value) => localStorage.setItem('nivra.desktop.theme', value), theme);
      await page.goto(`${harness.preview.origin}/#/showroom`);
      await page.reload();
      await stageReady(page);
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), theme);
      await page.screenshot({ path: join(artifactsDir, `preview-showroom-${theme}.png`), animations: 'disabled' });
      assert.deepEqual(await seriousViolations(page), [], `${theme}: the page as opened`);

      await page.getByRole('searchbox', { name: '搜索当前体系分类' }).fill('门');
      await page.locator('.showroom-filter__row').first().waitFor();
      assert.deepEqual(await seriousViolations(page), [], `${theme}: while searching`);
      await page.getByRole('button', { name: '清除分类搜索' }).click();
    }

    // Saving needs the desktop host: the preview says so instead of failing silently.
    await page.locator('.showroom-actions__button[aria-label^="保存原图："]').click();
    await page.getByRole('alert').filter({ hasText: '请在尼芙拉桌面客户端中保存图片' }).waitFor();
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});
