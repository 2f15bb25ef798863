// Accessibility checks of the UI in the browser preview: signing in through the real login page
// and running axe-core over a part of the page. Only serious and critical findings count.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The page area; the shell around it (title bar, sidebar, top bar) is checked on its own.
export const PAGE_AREA = ['.shell-page'];
export const SHELL_AREA = ['.shell-sidebar', '.shell-topbar'];

// Serious or critical violations inside `include` (selectors), one line each: rule, then the
// offending nodes with axe's summary of what is wrong.
export async function seriousViolations(page, include = PAGE_AREA) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const result = await page.evaluate(
    (selectors) => window.axe.run({ include: selectors.map((s) => [s]) }, { resultTypes: ['violations'] }),
    include,
  );
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} (${n.failureSummary})`).join(', ')}`);
}

// Signs in through the preview's login page with the demo backend's SMS code and waits for the shell.
export async function signInPreview(page, server, mobile) {
  await page.locator('input[type=tel]').fill(mobile);
  const smsFrom = server.output.length;
  await page.locator('.login-field__action').click();
  const code = await server.smsCode(mobile, smsFrom);
  await page.locator('.login-field__input').nth(1).fill(code);
  await page.locator('.login-form__submit').click();
  await page.locator('.shell-topbar').waitFor({ timeout: 30000 });
}

// Sets the theme straight on the document element (the shell's switch may sit behind a dialog).
export const setTheme = (page, theme) =>
  page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);

// Asserts no serious violation inside `include` in the light theme, then in the dark one; `what`
// names the state in the failure. With `viaSwitch` the theme changes through the shell's own
// switch, the way a user changes it (not where a dialog or a full-page view hides the switch);
// otherwise it is set on the document. `settle` (ms) lets the colour transitions that a direct
// change starts end before axe reads the colours.
export async function inBothThemes(page, what, { include = PAGE_AREA, viaSwitch = false, settle = 500 } = {}) {
  for (const theme of ['light', 'dark']) {
    if (viaSwitch) {
      // The switch steps through its choices (one of them follows the system), so a few presses.
      for (let i = 0; i < 4 && (await page.evaluate(() => document.documentElement.dataset.theme)) !== theme; i += 1) {
        await page.getByRole('button', { name: '切换外观' }).click();
        await page.waitForTimeout(150);
      }
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme, `${what}: the switch never reached ${theme}`);
    } else {
      await setTheme(page, theme);
    }
    if (settle > 0) await page.waitForTimeout(settle);
    assert.deepEqual(await seriousViolations(page, include), [], `${what}, ${theme}`);
  }
}

// Tabs through the whole document (from its start) and returns the actions inside `scope` that
// the focus never reached: enabled buttons, links, form fields and anything with a tab index of
// 0 or more. A radio group counts as reached when one of its radios is (arrows move inside it).
export async function actionsKeyboardMisses(page, scope, limit = 120) {
  const total = await page.evaluate((selector) => {
    const actions = [...document.querySelectorAll(`${selector} :is(button, a[href], input, select, textarea, [tabindex])`)]
      .filter((node) => !node.disabled && node.tabIndex >= 0 && node.getClientRects().length > 0);
    actions.forEach((node, index) => node.setAttribute('data-a11y-action', String(index)));
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    window.__a11yReached = new Set();
    return actions.length;
  }, scope);
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press('Tab');
    const done = await page.evaluate((count) => {
      const node = document.activeElement?.closest('[data-a11y-action]');
      if (node) window.__a11yReached.add(node.getAttribute('data-a11y-action'));
      return window.__a11yReached.size >= count;
    }, total);
    if (done) break;
  }
  return page.evaluate(() => {
    const missed = [...document.querySelectorAll('[data-a11y-action]')].filter((node) => {
      if (window.__a11yReached.has(node.getAttribute('data-a11y-action'))) return false;
      if (node.type === 'radio' && node.name) {
        return ![...document.querySelectorAll(`input[type=radio][name="${node.name}"]`)]
          .some((radio) => window.__a11yReached.has(radio.getAttribute('data-a11y-action')));
      }
      return true;
    });
    const describe = (node) => `${node.tagName.toLowerCase()}.${[...node.classList].join('.')} "${(node.getAttribute('aria-label') ?? node.textContent ?? '').trim().slice(0, 30)}"`;
    const result = missed.map(describe);
    document.querySelectorAll('[data-a11y-action]').forEach((node) => node.removeAttribute('data-a11y-action'));
    return result;
  });
}

// Presses Tab until the focused element matches `selector` (at most `limit` presses); true when reached.
export async function tabTo(page, selector, limit = 60) {
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return true;
  }
  return false;
}
