// @vitest-environment node
// The scripts the host injects into the PAI window, run in a simulated page (jsdom) with their
// placeholders filled the way the host fills them: every value as JSON text, in one pass.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it } from 'vitest';

const here = new URL('.', import.meta.url);
const WORKSPACE = readFileSync(new URL('pai_workspace.js', here), 'utf8');
const LOADER = readFileSync(new URL('pai_loader_overlay.js', here), 'utf8');

const SIGN_IN_ORIGIN = 'https://sso.pai.test';
const EDITOR_ORIGIN = 'https://layout.pai.test';
const LOGO = 'data:image/png;base64,iVBORw0KGgo=';
const EDITOR = `${EDITOR_ORIGIN}/editor/design`;
const signInUrl = (query = `appId=layoutai&redirect_uri=${encodeURIComponent(EDITOR)}`, path = '/login') =>
  `${SIGN_IN_ORIGIN}${path}?${query}`;

// The host's rule: JSON text with "</" and the two line separators escaped, so no value can end
// a string, a script element or a line of the script it is put into.
const scriptJson = (value) =>
  JSON.stringify(value).replaceAll('</', '<\\/').replaceAll('\u2028', '\\u2028').replaceAll('\u2029', '\\u2029');
const PLACEHOLDERS = /"__NIVRA_LOGO_DATA_URI__"|__NIVRA_PAI_AUTO_LOGIN_CONFIG__|__NIVRA_WEBVIEW_LABEL__|__NIVRA_PAI_SIGN_IN_ORIGIN__|__NIVRA_PAI_EDITOR_ORIGIN__/g;

function fill(source, { credentials = null, label = 'ai-pai-design' } = {}) {
  const values = {
    '"__NIVRA_LOGO_DATA_URI__"': scriptJson(LOGO),
    __NIVRA_PAI_AUTO_LOGIN_CONFIG__: credentials === null ? 'null' : scriptJson(credentials),
    __NIVRA_WEBVIEW_LABEL__: scriptJson(label),
    __NIVRA_PAI_SIGN_IN_ORIGIN__: scriptJson(SIGN_IN_ORIGIN),
    __NIVRA_PAI_EDITOR_ORIGIN__: scriptJson(EDITOR_ORIGIN),
  };
  return source.replace(PLACEHOLDERS, (name) => values[name]);
}

const SIGN_IN_PAGE = ({ agreement = false } = {}) => `<!doctype html><html><head><title>3vjia 登录</title></head><body>
  <div id="app"><div class="thelogin"><div class="banner">广告</div><div class="thelogin-inner"><div class="login-box">
    <div class="tab">账号登录</div>
    <input type="text" placeholder="请输入用户名/手机/邮箱">
    <input type="password" placeholder="请输入密码">
    ${agreement ? '<label class="agreement-row"><input type="checkbox"> 同意协议</label>' : ''}
    <div class="row-button"><button type="button">登录</button></div>
    <a href="/register?from=login">注册</a><a href="#">扫码登录</a>
  </div></div><p class="copyright">版权</p></div></div></body></html>`;

const pages = [];
afterEach(() => {
  for (const dom of pages.splice(0)) dom.window.close();
});

// Loads `html` at `url` and runs `script` first, as the host's user script runs before the page's.
function open(url, html, script, { storage } = {}) {
  const dom = new JSDOM(html, { url, runScripts: 'outside-only', pretendToBeVisual: true });
  pages.push(dom);
  if (storage) for (const [key, value] of Object.entries(storage)) dom.window.sessionStorage.setItem(key, value);
  const submitted = [];
  const button = dom.window.document.querySelector('.row-button button');
  button?.addEventListener('click', () => {
    const [user, password] = dom.window.document.querySelectorAll('.login-box input');
    submitted.push({ username: user.value, password: password.value });
  });
  const events = [];
  for (const input of dom.window.document.querySelectorAll('input')) {
    for (const type of ['input', 'change']) input.addEventListener(type, (e) => events.push(`${type}:${e.bubbles}`));
  }
  dom.window.eval(script);
  return { dom, window: dom.window, document: dom.window.document, submitted, events };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(predicate, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await sleep(20);
  }
}
const fields = (page) => [...page.document.querySelectorAll('.login-box input')].slice(0, 2).map((i) => i.value);
const shellShown = (page) => page.document.getElementById('nivra-pai-login-shell') !== null;
const active = (page) => page.document.documentElement.getAttribute('data-nivra-pai-login') === 'active';

// Real timers throughout (the scripts' own delays are short), so a loaded machine needs the room.
describe('PAI workspace script', { timeout: 20000 }, () => {
  const credentials = { username: '13800000001', password: 'pa55 word' };
  const script = fill(WORKSPACE, { credentials });

  it('brands the sign-in page, fills the account in and presses the site\'s own button once', async () => {
    const page = open(signInUrl(), SIGN_IN_PAGE(), script);
    await until(() => page.submitted.length > 0);
    expect(page.submitted).toEqual([credentials]);
    expect(page.events).toEqual(['input:true', 'change:true', 'input:true', 'change:true']);
    expect(active(page)).toBe(true);
    expect(page.document.title).toBe('派设计 · NIVRA');
    expect(page.document.querySelector('.login-box').getAttribute('aria-label')).toBe('派设计工作台登录');
    expect(page.document.querySelector('.thelogin').getAttribute('data-nivra-pai-form-host')).toBe('true');
    expect(page.document.documentElement.getAttribute('data-nivra-pai-layout')).toBe('desktop');
    // The other sign-in methods and the registration link are hidden, the form is not.
    const hidden = [...page.document.querySelectorAll('[data-nivra-pai-hidden]')].map((n) => n.textContent.trim());
    expect(hidden.sort()).toEqual(['扫码登录', '注册', '版权', '账号登录'].sort());
    // Only the fixed marker is stored, never the account.
    const storage = page.window.sessionStorage;
    expect(storage.length).toBe(1);
    expect(storage.getItem('nivra:pai:auto-login:attempted:v1')).toBe('1');
    await sleep(400);
    expect(page.submitted).toHaveLength(1);
  });

  it('keeps hostile values as data: quotes, script ends, line separators and placeholder names', async () => {
    const hostile = {
      username: 'a"b\'c\\d</script><script>window.pwned=1</script>__NIVRA_WEBVIEW_LABEL__',
      password: '"); window.pwned = 1; ("\u2028\u2029${x}`',
    };
    const filled = fill(WORKSPACE, { credentials: hostile });
    expect(filled).not.toContain('</script>');
    const page = open(signInUrl(), SIGN_IN_PAGE(), filled);
    await until(() => page.submitted.length > 0);
    expect(page.submitted).toEqual([hostile]);
    expect(page.window.pwned).toBeUndefined();
  });

  it.each([
    ['another window', signInUrl(), { label: 'ai-kai-design' }],
    ['another host', signInUrl().replace(SIGN_IN_ORIGIN, 'https://sso.example.test'), {}],
    ['plain http', signInUrl().replace('https:', 'http:'), {}],
    ['another port', signInUrl().replace(SIGN_IN_ORIGIN, `${SIGN_IN_ORIGIN}:8443`), {}],
    ['a user name in the address', signInUrl().replace('https://', 'https://someone@'), {}],
  ])('changes nothing in %s', async (_, url, options) => {
    const page = open(url, SIGN_IN_PAGE(), fill(WORKSPACE, { credentials, ...options }));
    await sleep(300);
    expect(shellShown(page)).toBe(false);
    expect(page.document.documentElement.hasAttribute('data-nivra-pai-login')).toBe(false);
    expect(page.document.title).toBe('3vjia 登录');
    expect(fields(page)).toEqual(['', '']);
  });

  it.each([
    ['two appId parameters', `appId=layoutai&appId=layoutai&redirect_uri=${encodeURIComponent(EDITOR)}`],
    ['another appId', `appId=other&redirect_uri=${encodeURIComponent(EDITOR)}`],
    ['no redirect', 'appId=layoutai'],
    ['a redirect with a query', `appId=layoutai&redirect_uri=${encodeURIComponent(`${EDITOR}?x=1`)}`],
    ['a redirect with a fragment', `appId=layoutai&redirect_uri=${encodeURIComponent(`${EDITOR}#x`)}`],
    ['a redirect to another path', `appId=layoutai&redirect_uri=${encodeURIComponent(`${EDITOR_ORIGIN}/editor/other`)}`],
    ['a redirect to another host', `appId=layoutai&redirect_uri=${encodeURIComponent('https://evil.test/editor/design')}`],
    ['a doubly encoded redirect', `appId=layoutai&redirect_uri=${encodeURIComponent(encodeURIComponent(EDITOR))}`],
  ])('brands but never signs in with %s', async (_, query) => {
    const page = open(signInUrl(query), SIGN_IN_PAGE(), script);
    await until(() => active(page));
    await sleep(300);
    expect(fields(page)).toEqual(['', '']);
    expect(page.submitted).toEqual([]);
  });

  it('leaves a typed user name alone, fills nothing and submits nothing', async () => {
    const page = open(signInUrl(), SIGN_IN_PAGE(), 'void 0');
    page.document.querySelector('.login-box input').value = 'typed-by-hand';
    page.window.eval(script);
    await until(() => active(page));
    await sleep(300);
    expect(fields(page)).toEqual(['typed-by-hand', '']);
    expect(page.submitted).toEqual([]);
  });

  it('fills both fields but leaves an unticked agreement to the user', async () => {
    const page = open(signInUrl(), SIGN_IN_PAGE({ agreement: true }), script);
    await until(() => fields(page)[1] !== '');
    await sleep(300);
    expect(fields(page)).toEqual([credentials.username, credentials.password]);
    expect(page.document.querySelector('input[type=checkbox]').checked).toBe(false);
    expect(page.submitted).toEqual([]);
  });

  it('does not sign in again in the same window session', async () => {
    const page = open(signInUrl(), SIGN_IN_PAGE(), script, { storage: { 'nivra:pai:auto-login:attempted:v1': '1' } });
    await until(() => active(page));
    await sleep(300);
    expect(fields(page)).toEqual(['', '']);
    expect(page.submitted).toEqual([]);
  });

  it('with no account the page is branded and the form left to the user', async () => {
    const page = open(signInUrl(), SIGN_IN_PAGE(), fill(WORKSPACE, { credentials: null }));
    await until(() => active(page));
    await sleep(300);
    expect(fields(page)).toEqual(['', '']);
    expect(page.submitted).toEqual([]);
    expect(page.window.sessionStorage.length).toBe(0);
  });

  it('waits for a disabled sign-in button to become usable', async () => {
    const page = open(signInUrl(), SIGN_IN_PAGE(), 'void 0');
    const button = page.document.querySelector('.row-button button');
    button.disabled = true;
    page.window.eval(script);
    await until(() => fields(page)[1] !== '');
    await sleep(150);
    expect(page.submitted).toEqual([]);
    button.disabled = false;
    await until(() => page.submitted.length > 0);
    expect(page.submitted).toEqual([credentials]);
  });

  it('removes every trace of itself when the site leaves the sign-in route', async () => {
    const page = open(signInUrl('appId=other'), SIGN_IN_PAGE(), script);
    await until(() => active(page));
    page.window.history.pushState({}, '', '/account/home');
    page.window.dispatchEvent(new page.window.PopStateEvent('popstate'));
    await until(() => !shellShown(page));
    expect(page.document.title).toBe('3vjia 登录');
    expect(page.document.querySelectorAll('[data-nivra-pai-hidden], [data-nivra-pai-form], #nivra-pai-login-customization')).toHaveLength(0);
    expect(page.document.querySelector('.login-box').hasAttribute('aria-label')).toBe(false);
    expect([...page.document.documentElement.attributes].map((a) => a.name)).toEqual([]);
  });
});

describe('PAI loader overlay script', { timeout: 20000 }, () => {
  const script = fill(LOADER);
  const overlay = (page) => page.document.getElementById('nivra-pai-workspace-loading');

  // jsdom lays nothing out: elements marked with data-box get that size, the rest none. Its
  // computed styles are slow and partial; an element's own style attribute stands in for them.
  function withLayout(page) {
    page.window.getComputedStyle = (element) => ({
      display: element.style.display || 'block',
      visibility: element.style.visibility || 'visible',
      opacity: element.style.opacity || '1',
    });
    page.window.HTMLElement.prototype.getBoundingClientRect = function box() {
      const [width, height] = (this.getAttribute('data-box') ?? '0x0').split('x').map(Number);
      return { x: 0, y: 0, top: 0, left: 0, right: width, bottom: height, width, height };
    };
  }
  const EDITOR_PAGE = (extra = '') => `<!doctype html><html><head><title>编辑器</title></head><body><div id="app">
    <div class="editor-main" data-box="1200x800"><button data-box="40x40">墙</button><button data-box="40x40">门</button></div>${extra}
  </div></body></html>`;

  function openEditor(url, html) {
    const dom = new JSDOM(html, { url, runScripts: 'outside-only', pretendToBeVisual: true });
    pages.push(dom);
    const page = { dom, window: dom.window, document: dom.window.document };
    withLayout(page);
    dom.window.eval(script);
    return page;
  }

  it('covers the editor at once and uncovers a ready workspace after the minimum time', async () => {
    const started = Date.now();
    const page = openEditor(EDITOR, EDITOR_PAGE());
    const cover = overlay(page);
    expect(cover?.getAttribute('role')).toBe('status');
    expect(cover?.getAttribute('aria-busy')).toBe('true');
    expect(cover?.getAttribute('aria-label')).toBe('正在进入设计工作台');
    expect(page.document.title).toBe('派设计 · 正在加载');
    expect(page.document.documentElement.getAttribute('data-nivra-pai-workspace')).toBe('loading');
    await until(() => page.document.documentElement.getAttribute('data-nivra-pai-workspace') === 'leaving');
    expect(Date.now() - started).toBeGreaterThanOrEqual(680);
    expect(page.document.title).toBe('派设计');
    await until(() => overlay(page) === null);
    expect(page.document.documentElement.hasAttribute('data-nivra-pai-workspace')).toBe(false);
    expect(page.document.getElementById('nivra-pai-workspace-icon')).not.toBeNull();
  });

  it.each([
    ['a full-window site spinner', EDITOR_PAGE('<div class="el-loading-mask" data-box="1000x700"></div>')],
    ['a one-pixel canvas and no controls', '<!doctype html><html><head></head><body><div id="app"><canvas width="1" height="1" data-box="800x600"></canvas></div></body></html>'],
  ])('stays up over %s', async (_, html) => {
    const page = openEditor(EDITOR, html);
    await sleep(1800);
    expect(overlay(page)).not.toBeNull();
    expect(page.document.documentElement.getAttribute('data-nivra-pai-workspace')).toBe('loading');
  });

  it('gets out of the way at once when the editor sends the page elsewhere', async () => {
    const page = openEditor(EDITOR, EDITOR_PAGE('<div class="el-loading-mask" data-box="1000x700"></div>'));
    expect(overlay(page)).not.toBeNull();
    page.window.history.pushState({}, '', '/login');
    await until(() => overlay(page) === null, 500);
    expect(page.document.title).toBe('派设计');
    expect(page.document.getElementById('nivra-pai-workspace-loading-style')).toBeNull();
  });

  it.each([
    ['the sign-in host', `${SIGN_IN_ORIGIN}/editor/design`, 'ai-pai-design'],
    ['another path', `${EDITOR_ORIGIN}/editor/designs`, 'ai-pai-design'],
    ['another window', EDITOR, 'ai-dreamer'],
  ])('does nothing on %s', async (_, url, label) => {
    const dom = new JSDOM(EDITOR_PAGE(), { url, runScripts: 'outside-only', pretendToBeVisual: true });
    pages.push(dom);
    dom.window.eval(fill(LOADER, { label }));
    await sleep(150);
    expect(dom.window.document.getElementById('nivra-pai-workspace-loading')).toBeNull();
    expect(dom.window.document.title).toBe('编辑器');
  });
});
