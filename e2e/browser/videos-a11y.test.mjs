// The brand videos and case videos pages, each with its player open, in the browser preview
// against the demo backend, checked with axe-core in both themes (the page area and the player;
// the shell's own title bar, sidebar and top bar are checked with the shell). No serious or
// critical violation may remain. The case grid is also driven by keyboard alone: Tab reaches a
// card, Enter opens the reel player, Escape returns the focus to that card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inBothThemes, signInPreview } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

test('brand videos and case videos have no serious accessibility violation and work by keyboard', async () => {
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    await page.goto(harness.preview.origin);
    await signInPreview(page, harness.server, MOBILE);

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
