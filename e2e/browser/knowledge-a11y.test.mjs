// The knowledge page in the browser preview against the demo backend, checked with axe-core:
// the empty conversation, and a finished answer with its table, image, sources and suggestions,
// in both themes. No serious or critical violation may remain.
import { test } from 'node:test';
import { inBothThemes, signInPreview } from '../lib/a11y.mjs';
import { usePreviewHarness } from '../lib/preview-harness.mjs';

const MOBILE = '13800000001';

const harness = usePreviewHarness();

// The page's own area; the shell around it is checked with the shell. Nothing on this page
// changes colour through a transition, so axe runs right after the theme changes.
const checkBothThemes = (page, what) => inBothThemes(page, what, { settle: 0 });

test('the knowledge page has no serious accessibility violation', async () => {
  const context = await harness.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    await page.goto(harness.preview.origin);
    await signInPreview(page, harness.server, MOBILE);

    await page.evaluate(() => { location.hash = '#/knowledge'; });
    await page.getByRole('heading', { name: '今天想了解什么？' }).waitFor();
    await checkBothThemes(page, 'the empty conversation');

    // Keyboard alone: type the question, Enter sends it.
    await page.getByLabel('提问内容').focus();
    await page.keyboard.type('用表格和配图介绍板材的环保等级');
    await page.keyboard.press('Enter');
    await page.locator('article[aria-label="NIVRA AI 的回答"] .knowledge-source').first().waitFor({ timeout: 60000 });
    await checkBothThemes(page, 'the answer with table, image, sources and suggestions');
  } finally {
    await context.close();
  }
});
