// The company page, the web portal (partner site in its frame), the search page (with results)
// and the AI tutorials (with the player dialog open) in the browser preview against the demo
// backend, checked with axe-core in both themes (the page area; the shell around it is checked
// with the shell). No serious or critical violation may remain. The tutorials are also driven by
// keyboard alone: a topic, a course, the player's close button and back.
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
    // Set on the document: the portal page and an open dialog hide the shell's own switch.
    await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
    await page.waitForTimeout(500);
    assert.deepEqual(await seriousViolations(page), [], `${what}, ${theme}`);
  }
}

const go = (page, path) => page.evaluate((value) => { location.hash = value; }, path);

test('company, portal, search and tutorial pages have no serious accessibility violation', async () => {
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
