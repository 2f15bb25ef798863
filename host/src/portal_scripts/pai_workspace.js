// PAI workspace script: runs at the start of every page of the PAI window, in the top frame, before
// the page's own scripts. On 3vjia's sign-in page it wraps the site's password form in the
// showroom's branded shell, hides the other sign-in methods and, when the host passed an account,
// fills it in and presses the site's own sign-in button once per window session. It never ticks
// an agreement box and never overwrites what is already typed. It calls nothing in the host.
(() => {
  'use strict';

  const WINDOW_LABEL = __NIVRA_WEBVIEW_LABEL__;
  const SIGN_IN_ORIGIN = __NIVRA_PAI_SIGN_IN_ORIGIN__;
  const EDITOR_ORIGIN = __NIVRA_PAI_EDITOR_ORIGIN__;
  const LOGO = "__NIVRA_LOGO_DATA_URI__";
  const AUTO_LOGIN = __NIVRA_PAI_AUTO_LOGIN_CONFIG__;

  const VERSION = 'nivra-pai-login-v3';
  const ATTEMPT_KEY = 'nivra:pai:auto-login:attempted:v1';
  const STYLE_ID = 'nivra-pai-login-customization';
  const SHELL_ID = 'nivra-pai-login-shell';
  const ICON_ID = 'nivra-pai-login-icon';
  const META_ID = 'nivra-pai-login-description';
  const STATE_ATTR = 'data-nivra-pai-login';
  const LAYOUT_ATTR = 'data-nivra-pai-layout';
  const VERSION_ATTR = 'data-nivra-pai-branding-version';
  const FORM_ATTR = 'data-nivra-pai-form';
  const HOST_ATTR = 'data-nivra-pai-form-host';
  const FRAME_ATTR = 'data-nivra-pai-form-frame';
  const HIDDEN_CLASS = 'nivra-pai-hidden';
  const HIDDEN_ATTR = 'data-nivra-pai-hidden';
  const PREVIOUS_ARIA_ATTR = 'data-nivra-pai-previous-aria-hidden';
  const LONG_ATTR = 'data-nivra-pai-loading-long';
  const LABEL_ATTR = 'data-nivra-pai-labelled';
  const BRANDED_TITLE = '派设计 · NIVRA';
  const DESCRIPTION = 'NIVRA 派设计空间工作台';
  const LONG_WAIT_MS = 8000;
  const RECONCILE_INTERVAL_MS = 350;
  const SUBMIT_DELAY_MS = 80;
  const SUBMIT_RETRY_MS = 50;
  const SUBMIT_TRIES = 12;
  const HIDDEN_SELECTORS = [
    '.login-box .tab', '.change-code', '.change-card', '.login_type', '.bottom-tip', '#login_container',
    '.other-login-iframe-box', '.quick-qrCode-box', '.qrCode-main', '.appScanCodeTit', '#sso-copyright',
    '.thelogin > .copyright', '.page > .title', '.wap_login_type', '.other_logo',
  ];
  const HIDDEN_TEXTS = new Set(['扫码登录', '短信登录', '第三方登录']);

  // Trust test, once: only the PAI window's top frame on 3vjia's sign-in origin over https.
  let startUrl;
  try {
    startUrl = new URL(location.href);
  } catch {
    return;
  }
  if (WINDOW_LABEL !== 'ai-pai-design' || window.top !== window) return;
  if (startUrl.protocol !== 'https:' || startUrl.username || startUrl.password || startUrl.origin !== SIGN_IN_ORIGIN) return;

  try {
    Object.defineProperty(window, '__NIVRA_PAI_BRANDING_VERSION__', { value: VERSION, configurable: true });
  } catch {
    // A diagnostic marker only.
  }

  const root = () => document.documentElement;
  const compact = (text) => (text || '').replace(/\s+/g, '');
  const isSignInRoute = (path) => /^\/(?:m\/)?login\/?$/.test(path);

  function trustedAutoLoginRequest() {
    let url;
    try {
      url = new URL(location.href);
    } catch {
      return false;
    }
    if (!isSignInRoute(url.pathname)) return false;
    const appIds = url.searchParams.getAll('appId');
    const targets = url.searchParams.getAll('redirect_uri');
    if (appIds.length !== 1 || appIds[0] !== 'layoutai' || targets.length !== 1) return false;
    let target;
    try {
      target = new URL(targets[0]);
    } catch {
      return false;
    }
    return target.protocol === 'https:' && !target.username && !target.password && target.origin === EDITOR_ORIGIN &&
      target.pathname === '/editor/design' && target.search === '' && target.hash === '' &&
      !targets[0].includes('?') && !targets[0].includes('#');
  }

  function credentialsUsable() {
    return AUTO_LOGIN !== null && typeof AUTO_LOGIN === 'object' && typeof AUTO_LOGIN.username === 'string' &&
      AUTO_LOGIN.username.trim() !== '' && typeof AUTO_LOGIN.password === 'string' && AUTO_LOGIN.password !== '';
  }

  // ---------------------------------------------------------------------------------------------
  // The site's sign-in form, found afresh each time

  function findContract() {
    const password = document.querySelector('input[type="password"]');
    if (!password) return null;
    const form = password.closest('.login-box') || password.closest('.user') || password.closest('form') ||
      password.closest('.page') || password.parentElement;
    if (!form) return null;
    const placeholder = (input) => input.getAttribute('placeholder') || '';
    const textInputs = [...form.querySelectorAll('input')].filter((input) => {
      const type = (input.getAttribute('type') || '').toLowerCase();
      return type === '' || type === 'text' || type === 'email' || type === 'tel';
    });
    const username = textInputs.find((i) => placeholder(i).includes('用户名') &&
        (placeholder(i).includes('手机') || placeholder(i).includes('邮箱'))) ||
      textInputs.find((i) => placeholder(i).includes('账号') || placeholder(i).includes('用户名'));
    if (!username) return null;
    const buttons = [...form.querySelectorAll('button')];
    const button = buttons.find((b) => b.matches('.row-button button, .btnRow button, button.button') ||
        (b.getAttribute('type') || '').toLowerCase() === 'submit') ||
      buttons.find((b) => compact(b.textContent) === '登录' || compact(b.textContent) === '绑定并登录');
    if (!button) return null;
    let host = form.closest('.thelogin');
    let layout = 'desktop';
    if (!host) {
      host = form.closest('.page');
      layout = 'mobile';
    }
    if (!host) host = form.parentElement || form;
    const frame = form.closest('.thelogin-inner') || form;
    const agreement = [...form.querySelectorAll('input[type="checkbox"]')].find((box) =>
      box.closest('[class*="agreement"], [class*="protocol"], [class*="privacy"]') || /agree/i.test(box.name || '')) || null;
    return { form, username, password, button, host, frame, layout, agreement };
  }

  function passwordMode() {
    if (document.querySelector('input[type="password"]')) return true;
    const tab = [...document.querySelectorAll('.tab-card .tab-item')].find((t) => compact(t.textContent) === '密码登录');
    if (tab) tab.click();
    return false;
  }

  // ---------------------------------------------------------------------------------------------
  // Style, shell and document brand

  const STYLE = `
html[${STATE_ATTR}] { background: #f4f1ec; color-scheme: light; }
html[${STATE_ATTR}] body { margin: 0; font-family: "Noto Sans CJK SC", "PingFang SC", "Microsoft YaHei", sans-serif; }
html[${STATE_ATTR}="pending"] #app, html[${STATE_ATTR}="pending"] #root { opacity: 0 !important; pointer-events: none !important; }
/* The fade runs on the marked form host: an animated application root would become a stacking
   context and keep the fixed form below the shell. */
html[${STATE_ATTR}="active"] [${HOST_ATTR}="true"] { animation: nivra-pai-fade 240ms ease-out both; }
html[${STATE_ATTR}="active"] .banner, html[${STATE_ATTR}="active"] [class*="banner"]:not([${HOST_ATTR}]):not([${FRAME_ATTR}]) { display: none !important; }
html[${STATE_ATTR}] .${HIDDEN_CLASS} { display: none !important; }
@keyframes nivra-pai-fade { from { opacity: 0; } to { opacity: 1; } }
#${SHELL_ID} { position: fixed; inset: 0; z-index: 2147483000; display: grid; grid-template-columns: 56% 44%; pointer-events: none; }
#${SHELL_ID} * { box-sizing: border-box; }
#${SHELL_ID} .nivra-stage { position: relative; overflow: hidden; padding: 56px 64px; color: #f7f2ea; pointer-events: auto;
  background: radial-gradient(circle at 20% 15%, #3a3127 0, #1f1b16 55%, #171512 100%); display: flex; flex-direction: column; }
#${SHELL_ID} .nivra-brand { display: flex; align-items: center; gap: 14px; font-size: 14px; letter-spacing: .08em; color: #d8cbb8; }
#${SHELL_ID} .nivra-brand img { height: 30px; filter: brightness(0) invert(1); }
#${SHELL_ID} .nivra-eyebrow { margin-top: auto; font-size: 14px; letter-spacing: .24em; color: #c9a66b; }
#${SHELL_ID} h1 { margin: 14px 0 18px; font-size: 46px; line-height: 1.18; font-weight: 600; }
#${SHELL_ID} h1 em { font-style: normal; color: #e3c48f; }
#${SHELL_ID} .nivra-lead { max-width: 440px; font-size: 16px; line-height: 1.8; color: #cfc5b7; margin: 0; }
#${SHELL_ID} .nivra-plan { position: absolute; right: -40px; top: 90px; width: 340px; opacity: .22; }
#${SHELL_ID} .nivra-chips { display: flex; gap: 10px; margin: 28px 0 auto; padding: 0; list-style: none; }
#${SHELL_ID} .nivra-chips li { border: 1px solid rgba(227, 196, 143, .45); border-radius: 999px; padding: 6px 14px; font-size: 13px; color: #e8dcc8; }
#${SHELL_ID} .nivra-paper { position: relative; background: #fbf9f5; display: flex; flex-direction: column; align-items: center; justify-content: center; pointer-events: auto; }
#${SHELL_ID} .nivra-pending { text-align: center; color: #4b4237; max-width: 320px; }
#${SHELL_ID} .nivra-pending h2 { font-size: 20px; margin: 18px 0 8px; }
#${SHELL_ID} .nivra-pending p { font-size: 14px; line-height: 1.7; margin: 0; color: #7b6f60; }
#${SHELL_ID} .nivra-spinner { width: 34px; height: 34px; margin: 0 auto; border-radius: 50%; border: 3px solid #e5dccd; border-top-color: #9c7a45; animation: nivra-pai-spin 900ms linear infinite; }
#${SHELL_ID} .nivra-reload { display: none; margin-top: 18px; border: 1px solid #9c7a45; background: transparent; color: #6f5430; border-radius: 8px; padding: 8px 18px; font-size: 14px; cursor: pointer; }
#${SHELL_ID}[${LONG_ATTR}="true"] .nivra-reload { display: inline-block; }
#${SHELL_ID} .nivra-footnote { position: absolute; bottom: 28px; font-size: 12px; color: #9a8f80; }
html[${STATE_ATTR}="active"] #${SHELL_ID} .nivra-pending { visibility: hidden; }
@keyframes nivra-pai-spin { to { transform: rotate(360deg); } }
html[${STATE_ATTR}="active"] [${HOST_ATTR}="true"] { position: fixed !important; top: 0 !important; right: 0 !important; bottom: 0 !important; left: auto !important;
  width: 44% !important; margin: 0 !important; z-index: 2147483001 !important; display: flex !important; align-items: center; justify-content: center;
  background: transparent !important; }
html[${STATE_ATTR}="active"] [${FRAME_ATTR}="true"] { width: min(380px, 86%) !important; margin: 0 !important; background: #fff !important;
  border-radius: 16px !important; box-shadow: 0 18px 48px rgba(40, 30, 18, .14) !important; padding: 30px 30px 24px !important; }
/* A column, so that the sub-line drawn after the form's content can sit under the headline. */
html[${STATE_ATTR}="active"] [${FORM_ATTR}="true"] { display: flex !important; flex-direction: column; }
html[${STATE_ATTR}="active"] [${FORM_ATTR}="true"]::before { content: "进入设计工作台"; display: block; order: -2; font-size: 22px; font-weight: 600; color: #2b241c; }
html[${STATE_ATTR}="active"] [${FORM_ATTR}="true"]::after { content: "使用已开通的设计账号登录"; display: block; order: -1; margin: 6px 0 18px; font-size: 13px; color: #8a7e6e; }
@media (max-width: 1179px) {
  #${SHELL_ID} { grid-template-columns: 48% 52%; }
  html[${STATE_ATTR}="active"] [${HOST_ATTR}="true"] { width: 52% !important; }
}
@media (max-width: 900px) {
  #${SHELL_ID} { position: absolute; grid-template-columns: 1fr; grid-template-rows: 156px; bottom: auto; height: 156px; }
  #${SHELL_ID} .nivra-stage { padding: 22px 28px; }
  #${SHELL_ID} h1, #${SHELL_ID} .nivra-lead, #${SHELL_ID} .nivra-plan, #${SHELL_ID} .nivra-chips, #${SHELL_ID} .nivra-eyebrow { display: none; }
  #${SHELL_ID} .nivra-paper { display: none; }
  html[${STATE_ATTR}="active"] [${HOST_ATTR}="true"] { position: static !important; width: auto !important; margin-top: 156px !important; }
  html[${STATE_ATTR}="active"] [${FRAME_ATTR}="true"] { margin: 24px auto !important; }
}
@media (prefers-reduced-motion: reduce) {
  html[${STATE_ATTR}] *, #${SHELL_ID} * { animation: none !important; transition: none !important; }
}`;

  function headOrRoot() {
    return document.head || root();
  }

  function ensureStyle() {
    if (document.getElementById(STYLE_ID) || !root()) return;
    const style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent = STYLE;
    headOrRoot().appendChild(style);
  }

  function element(tag, attributes = {}, children = []) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    for (const child of children) node.append(child);
    return node;
  }

  function floorPlan() {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 200 160');
    svg.setAttribute('class', 'nivra-plan');
    svg.setAttribute('aria-hidden', 'true');
    for (const d of ['M10 10h180v140H10z', 'M10 80h90v70', 'M100 10v50', 'M140 80h50', 'M60 10v40']) {
      const path = document.createElementNS(ns, 'path');
      path.setAttribute('d', d);
      path.setAttribute('fill', 'none');
      path.setAttribute('stroke', '#e3c48f');
      path.setAttribute('stroke-width', '2');
      svg.appendChild(path);
    }
    return svg;
  }

  let shell = null;
  function ensureShell() {
    if (!document.body) return null;
    if (shell && shell.isConnected) return shell;
    shell = document.getElementById(SHELL_ID);
    if (shell) return shell;
    const logo = element('img', { src: LOGO, alt: 'NIVRA 尼芙拉' });
    const heading = element('h1', {}, ['把空间，', element('br'), element('em', {}, ['先看见'])]);
    const stage = element('section', { class: 'nivra-stage' }, [
      element('div', { class: 'nivra-brand' }, [logo, element('span', {}, ['派设计 · 空间工作台'])]),
      floorPlan(),
      element('p', { class: 'nivra-eyebrow' }, ['尼芙拉空间设计']),
      heading,
      element('p', { class: 'nivra-lead' }, ['从户型、材质到软装表达，让每一次设计沟通更清晰。']),
      element('ul', { class: 'nivra-chips' }, ['智能出图', '材质搭配', '方案汇报'].map((t) => element('li', {}, [t]))),
    ]);
    const reload = element('button', { type: 'button', class: 'nivra-reload' }, ['重新载入']);
    reload.addEventListener('click', () => location.reload());
    const pending = element('div', { class: 'nivra-pending', role: 'status' }, [
      element('div', { class: 'nivra-spinner', 'aria-hidden': 'true' }),
      element('h2', {}, ['正在准备设计工作台']),
      element('p', { class: 'nivra-pending-text' }, ['正在载入安全登录服务，请稍候。']),
      reload,
    ]);
    const paper = element('section', { class: 'nivra-paper' }, [
      pending,
      element('p', { class: 'nivra-footnote' }, ['仅限已授权的设计账号使用']),
    ]);
    shell = element('div', { id: SHELL_ID }, [stage, paper]);
    document.body.insertBefore(shell, document.body.firstChild);
    return shell;
  }

  let siteTitle = null;
  function ensureBrand() {
    if (document.title !== BRANDED_TITLE) {
      if (siteTitle === null) siteTitle = document.title;
      document.title = BRANDED_TITLE;
    }
    const head = document.head;
    if (!head) return;
    let icon = document.getElementById(ICON_ID);
    if (!icon) {
      icon = element('link', { id: ICON_ID, rel: 'icon', href: LOGO });
    }
    const icons = head.querySelectorAll('link[rel~="icon"]');
    if (icons[icons.length - 1] !== icon) head.appendChild(icon);
    if (!document.getElementById(META_ID)) head.appendChild(element('meta', { id: META_ID, name: 'description', content: DESCRIPTION }));
  }

  function hideSiteElements(contract) {
    const candidates = new Set();
    for (const selector of HIDDEN_SELECTORS) document.querySelectorAll(selector).forEach((n) => candidates.add(n));
    document.querySelectorAll('a, button, .tab-item').forEach((n) => {
      if (HIDDEN_TEXTS.has(compact(n.textContent))) candidates.add(n);
    });
    document.querySelectorAll('a[href]').forEach((a) => {
      if (/\/register(?:[/?#]|$)/.test(a.getAttribute('href') || '')) candidates.add(a);
    });
    for (const node of candidates) {
      // Never the form itself or anything around it.
      if (node.contains(contract.form) || node.hasAttribute(HIDDEN_ATTR) || (shell && shell.contains(node))) continue;
      if (node.hasAttribute('aria-hidden')) node.setAttribute(PREVIOUS_ARIA_ATTR, node.getAttribute('aria-hidden'));
      node.classList.add(HIDDEN_CLASS);
      node.setAttribute(HIDDEN_ATTR, 'true');
      node.setAttribute('aria-hidden', 'true');
    }
  }

  function moveMarker(attribute, target) {
    document.querySelectorAll(`[${attribute}]`).forEach((n) => {
      if (n !== target) n.removeAttribute(attribute);
    });
    target.setAttribute(attribute, 'true');
  }

  function placeMarkers(contract) {
    moveMarker(FORM_ATTR, contract.form);
    moveMarker(HOST_ATTR, contract.host);
    moveMarker(FRAME_ATTR, contract.frame);
    document.querySelectorAll(`[${LABEL_ATTR}]`).forEach((n) => {
      if (n !== contract.form) unlabel(n);
    });
    if (!contract.form.hasAttribute(LABEL_ATTR)) {
      contract.form.setAttribute(LABEL_ATTR, contract.form.getAttribute('aria-label') ?? '');
      contract.form.setAttribute('aria-label', '派设计工作台登录');
    }
  }

  function unlabel(node) {
    const previous = node.getAttribute(LABEL_ATTR);
    if (previous) node.setAttribute('aria-label', previous);
    else node.removeAttribute('aria-label');
    node.removeAttribute(LABEL_ATTR);
  }

  // ---------------------------------------------------------------------------------------------
  // States

  let longWaitTimer = 0;
  function startLongWait() {
    if (longWaitTimer) return;
    longWaitTimer = setTimeout(() => {
      longWaitTimer = 0;
      if (root().getAttribute(STATE_ATTR) !== 'pending' || !shell) return;
      shell.setAttribute(LONG_ATTR, 'true');
      const text = shell.querySelector('.nivra-pending-text');
      if (text) text.textContent = '登录服务加载时间较长，你可以继续等待或重新载入。';
    }, LONG_WAIT_MS);
  }

  function ensureDecoration() {
    root().setAttribute(VERSION_ATTR, VERSION);
    ensureStyle();
    ensureShell();
    ensureBrand();
  }

  function activate() {
    if (!passwordMode()) return false;
    const contract = findContract();
    if (!contract) return false;
    ensureDecoration();
    hideSiteElements(contract);
    placeMarkers(contract);
    root().setAttribute(LAYOUT_ATTR, contract.layout);
    root().setAttribute(STATE_ATTR, 'active');
    clearTimeout(longWaitTimer);
    longWaitTimer = 0;
    if (shell) {
      shell.removeAttribute(LONG_ATTR);
      shell.setAttribute('aria-hidden', 'true');
    }
    considerAutoLogin(contract);
    return true;
  }

  function tearDown() {
    clearTimeout(submitTimer);
    submitTimer = 0;
    clearTimeout(longWaitTimer);
    longWaitTimer = 0;
    document.querySelectorAll(`[${HIDDEN_ATTR}]`).forEach((node) => {
      node.classList.remove(HIDDEN_CLASS);
      node.removeAttribute(HIDDEN_ATTR);
      if (node.hasAttribute(PREVIOUS_ARIA_ATTR)) {
        node.setAttribute('aria-hidden', node.getAttribute(PREVIOUS_ARIA_ATTR));
        node.removeAttribute(PREVIOUS_ARIA_ATTR);
      } else {
        node.removeAttribute('aria-hidden');
      }
    });
    for (const attribute of [FORM_ATTR, HOST_ATTR, FRAME_ATTR]) {
      document.querySelectorAll(`[${attribute}]`).forEach((n) => n.removeAttribute(attribute));
    }
    document.querySelectorAll(`[${LABEL_ATTR}]`).forEach(unlabel);
    for (const id of [SHELL_ID, STYLE_ID, ICON_ID, META_ID]) document.getElementById(id)?.remove();
    shell = null;
    const html = root();
    if (html) for (const attribute of [STATE_ATTR, LAYOUT_ATTR, VERSION_ATTR]) html.removeAttribute(attribute);
    if (document.title === BRANDED_TITLE && siteTitle !== null) document.title = siteTitle;
    siteTitle = null;
  }

  function reconcile() {
    if (!isSignInRoute(location.pathname)) {
      tearDown();
      return;
    }
    ensureDecoration();
    if (activate()) return;
    root().setAttribute(STATE_ATTR, 'pending');
    if (shell) shell.removeAttribute('aria-hidden');
    startLongWait();
  }

  let queued = 0;
  function requestReconcile() {
    if (queued) return;
    queued = requestAnimationFrame(() => {
      queued = 0;
      try {
        reconcile();
      } catch {
        // A page in the middle of rebuilding itself: the next round tries again.
      }
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Automatic sign-in

  let attempted = false;
  let submitTimer = 0;

  function considerAutoLogin(contract) {
    if (attempted || !credentialsUsable() || !trustedAutoLoginRequest()) return;
    if (contract.username.value !== '' || contract.password.value !== '') {
      attempted = true;  // typed by the user or restored by a password manager: theirs
      return;
    }
    attempted = true;
    // One attempt per window session: without the marker a failed sign-in that redirects back
    // here would try again and again. Only this fixed marker is stored.
    try {
      if (sessionStorage.getItem(ATTEMPT_KEY) !== null) return;
      sessionStorage.setItem(ATTEMPT_KEY, '1');
      if (sessionStorage.getItem(ATTEMPT_KEY) !== '1') return;
    } catch {
      return;
    }
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
    if (typeof setter !== 'function') return;
    for (const [input, value] of [[contract.username, AUTO_LOGIN.username], [contract.password, AUTO_LOGIN.password]]) {
      setter.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
    }
    submitTimer = setTimeout(() => trySubmit(1), SUBMIT_DELAY_MS);
  }

  function trySubmit(attempt) {
    submitTimer = 0;
    const contract = findContract();
    if (!contract || !trustedAutoLoginRequest()) return;
    if (contract.username.value !== AUTO_LOGIN.username || contract.password.value !== AUTO_LOGIN.password) return;
    if (contract.agreement && !contract.agreement.checked) return;  // the user's decision, never ours
    if (contract.button.disabled) {
      if (attempt < SUBMIT_TRIES) submitTimer = setTimeout(() => trySubmit(attempt + 1), SUBMIT_RETRY_MS);
      return;
    }
    // The site's own button: its validation, captcha and error display stay in charge.
    contract.button.click();
  }

  // ---------------------------------------------------------------------------------------------
  // Start

  if (isSignInRoute(location.pathname)) {
    // So the site's own page is never seen unstyled.
    root().setAttribute(STATE_ATTR, 'pending');
    ensureDecoration();
    startLongWait();
  }
  const observer = new MutationObserver(requestReconcile);
  observer.observe(document, { childList: true, subtree: true });
  const interval = setInterval(requestReconcile, RECONCILE_INTERVAL_MS);
  window.addEventListener('popstate', requestReconcile);
  window.addEventListener('hashchange', requestReconcile);
  window.addEventListener('pagehide', () => {
    observer.disconnect();
    clearInterval(interval);
    if (queued) cancelAnimationFrame(queued);
    queued = 0;
    tearDown();
  }, { once: true });
  requestReconcile();
})();
