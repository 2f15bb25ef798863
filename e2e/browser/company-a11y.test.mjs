// The company page, the web portal (partner site in its frame), the search page (with results)
// and the AI tutorials (with the player dialog open) in the browser preview against the demo
// backend, checked with axe-core in both themes (the page area; the shell around it is checked
// with the shell). No serious or critical violation may remain. The tutorials are also driven by
// keyboard alone: a topic, a course, the player's close button and back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inBothThemes, signInPreview } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

const go = (page, path) => page.evaluate((value) => { location.hash = value; }, path);

test('company, portal, search and tutorial pages have no serious accessibility violation', async () => {
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    await page.goto(harness.preview.origin);
    await signInPreview(page, harness.server, MOBILE);

    // The checks set the theme on the document: the portal page and an open dialog hide the shell's
    // own switch.
    await go(page, '/company');
    await page.locator('.company-nav__button').first().waitFor({ timeout: 20000 });
    await inBothThemes(page, 'company page');

    await go(page, `/browser?url=${encodeURIComponent('https://127.0.0.1:4103/')}&title=${encodeURIComponent('合作伙伴')}`);
    await page.locator('.portal-stage__frame').waitFor({ timeout: 20000 });
    await page.locator('.portal-stage__loading').waitFor({ state: 'detached', timeout: 20000 });
    await inBothThemes(page, 'web portal');

    await go(page, '/search?q=%E5%B1%95%E5%8E%85');
    await page.locator('.search-result').first().waitFor({ timeout: 20000 });
    await inBothThemes(page, 'search results');

    await go(page, '/ai-design/academy');
    await page.locator('.tutorial-card').first().waitFor({ timeout: 20000 });
    await inBothThemes(page, 'AI tutorials');

    // Keyboard alone: a topic, then a course, then the player's close button.
    await page.getByRole('button', { name: '通用技巧', exact: true }).focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.getByRole('button', { name: '通用技巧', exact: true }).getAttribute('aria-pressed'), 'true');
    const focusedCard = () => page.evaluate(() => document.activeElement?.classList.contains('tutorial-card') ?? false);
    for (let i = 0; i < 8 && !(await focusedCard()); i += 1) await page.keyboard.press('Tab');
    assert.equal(await focusedCard(), true, 'Tab reaches a course');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '关闭课程');
    await inBothThemes(page, 'tutorial player');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});
