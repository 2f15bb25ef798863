// The knowledge page in the browser preview against the demo backend, checked with axe-core:
// the empty conversation, and a finished answer with its table, image, sources and suggestions,
// in both themes. No serious or critical violation may remain.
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
  await page.evaluate(axeSource);
  // The page's own area; the shell around it is checked with the shell.
  const result = await page.evaluate(() => window.axe.run({ include: [['.shell-page']] }, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

test('the knowledge page has no serious accessibility violation', async () => {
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

    await page.evaluate(() => { location.hash = '#/knowledge'; });
    await page.getByRole('heading', { name: '今天想了解什么？' }).waitFor();
    for (const theme of ['dark', 'light']) {
      await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
      assert.deepEqual(await seriousViolations(page), [], `the empty conversation, ${theme}`);
    }

    // Keyboard alone: type the question, Enter sends it.
    await page.getByLabel('提问内容').focus();
    await page.keyboard.type('用表格和配图介绍板材的环保等级');
    await page.keyboard.press('Enter');
    await page.locator('article[aria-label="NIVRA AI 的回答"] .knowledge-source').first().waitFor({ timeout: 60000 });
    for (const theme of ['light', 'dark']) {
      await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
      assert.deepEqual(await seriousViolations(page), [], theme);
    }
  } finally {
    await context.close();
  }
});
