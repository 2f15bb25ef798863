// PAI loader overlay: on 3vjia's layout-design editor, covers the page with a branded loading
// screen from the first moment, watches the editor build itself and uncovers it once a usable
// workspace has been painted and the page has been quiet for a while (or after 20 s at most).
// Anywhere else it does nothing; any failure removes the cover at once.
(() => {
  'use strict';

  const WINDOW_LABEL = __NIVRA_WEBVIEW_LABEL__;
  const EDITOR_ORIGIN = __NIVRA_PAI_EDITOR_ORIGIN__;
  const LOGO = "__NIVRA_LOGO_DATA_URI__";

  const STATE_ATTR = 'data-nivra-pai-workspace';
  const STYLE_ID = 'nivra-pai-workspace-loading-style';
  const OVERLAY_ID = 'nivra-pai-workspace-loading';
  const ICON_ID = 'nivra-pai-workspace-icon';
  const MIN_COVER_MS = 680;
  const STABLE_MS = 760;
  const LONG_WAIT_MS = 8000;
  const MAX_COVER_MS = 20000;
  const POLL_MS = 100;
  const FADE_MS = 380;
  const COVERED_TITLE = '派设计 · 正在加载';
  const TITLE = '派设计';
  const BUSY_SELECTORS = '.el-loading-mask, .ivu-spin-fullscreen, .ant-spin-spinning, .loading-mask, .global-loading, ' +
    '[class*="loading-page"], [class*="page-loading"], [aria-busy="true"], [role="progressbar"]';
  const WORKSPACE_SELECTORS = '[id*="editor"], [id*="workspace"], [class*="editor-container"], [class*="editor-main"], ' +
    '[class*="workspace"], [class*="canvas-container"], [class*="viewport"]';
  const CONTROL_SELECTORS = 'button, input, [role="button"], [tabindex], [class*="tool-item"], [class*="toolbar-item"]';
  const NOT_CONTENT = /loading|spinner|skeleton|placeholder/i;

  function trustedWorkspace() {
    if (WINDOW_LABEL !== 'ai-pai-design' || window.top !== window) return false;
    let url;
    try {
      url = new URL(location.href);
    } catch {
      return false;
    }
    return url.protocol === 'https:' && !url.username && !url.password && url.origin === EDITOR_ORIGIN &&
      (url.pathname === '/editor/design' || url.pathname.startsWith('/editor/design/'));
  }

  if (!trustedWorkspace()) return;

  const startedAt = performance.now();
  let finished = false;
  let pollTimer = 0;
  let longTimer = 0;
  let maxTimer = 0;
  let observer = null;
  let observedRoot = null;
  let lastSiteChange = startedAt;
  let readySince = null;
  let paintConfirmed = false;
  let paintToken = 0;
  let overlay = null;

  const html = () => document.documentElement;

  const STYLE = `
html[${STATE_ATTR}] { color-scheme: dark; background: #171512; }
#${OVERLAY_ID} { position: fixed; inset: 0; z-index: 2147483647; display: flex; align-items: center; justify-content: center;
  background: #171512; color: #f2ebe0; font-family: "Noto Sans CJK SC", "PingFang SC", "Microsoft YaHei", sans-serif;
  opacity: 1; visibility: visible; transition: opacity 360ms ease, visibility 360ms ease; }
#${OVERLAY_ID}.is-leaving { opacity: 0; visibility: hidden; }
#${OVERLAY_ID} .nivra-card { display: flex; flex-direction: column; align-items: center; text-align: center; gap: 14px; width: min(420px, 86vw); }
#${OVERLAY_ID} img { height: 34px; filter: brightness(0) invert(1); opacity: .92; }
#${OVERLAY_ID} svg { width: 148px; height: 112px; }
#${OVERLAY_ID} svg path { fill: none; stroke: #c9a66b; stroke-width: 2; stroke-dasharray: 420; stroke-dashoffset: 420; animation: nivra-draw 2.4s ease-in-out infinite; }
#${OVERLAY_ID} h2 { margin: 6px 0 0; font-size: 22px; font-weight: 600; letter-spacing: .04em; }
#${OVERLAY_ID} .nivra-status { margin: 0; font-size: 14px; color: #bfb2a0; }
#${OVERLAY_ID} .nivra-bar { position: relative; width: 220px; height: 3px; border-radius: 2px; overflow: hidden; background: rgba(201, 166, 107, .2); }
#${OVERLAY_ID} .nivra-bar::after { content: ""; position: absolute; inset: 0; width: 40%; background: #c9a66b; animation: nivra-slide 1.3s ease-in-out infinite; }
#${OVERLAY_ID} small { font-size: 12px; letter-spacing: .3em; color: #8c8172; }
@keyframes nivra-draw { 50% { stroke-dashoffset: 0; } 100% { stroke-dashoffset: -420; } }
@keyframes nivra-slide { from { transform: translateX(-100%); } to { transform: translateX(250%); } }
@media (prefers-reduced-motion: reduce) {
  #${OVERLAY_ID}, #${OVERLAY_ID} * { animation: none !important; transition: none !important; }
  #${OVERLAY_ID} svg path { stroke-dashoffset: 0; }
}`;

  const ours = (node) => node instanceof Element &&
    (node.id === OVERLAY_ID || node.id === STYLE_ID || node.id === ICON_ID || !!node.closest?.(`#${OVERLAY_ID}`));

  function ensureStyle() {
    if (document.getElementById(STYLE_ID)) return;
    const style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent = STYLE;
    (document.head || html()).appendChild(style);
  }

  function ensureOverlay() {
    if (overlay && overlay.isConnected) return;
    if (!document.body) return;
    overlay = document.getElementById(OVERLAY_ID);
    if (overlay) return;
    const section = document.createElement('section');
    section.id = OVERLAY_ID;
    section.setAttribute('role', 'status');
    section.setAttribute('aria-live', 'polite');
    section.setAttribute('aria-busy', 'true');
    section.setAttribute('aria-label', '正在进入设计工作台');
    const card = document.createElement('div');
    card.className = 'nivra-card';
    const logo = document.createElement('img');
    logo.src = LOGO;
    logo.alt = 'NIVRA 尼芙拉';
    const ns = 'http://www.w3.org/2000/svg';
    const plan = document.createElementNS(ns, 'svg');
    plan.setAttribute('viewBox', '0 0 160 120');
    plan.setAttribute('aria-hidden', 'true');
    for (const d of ['M8 8h144v104H8z', 'M8 64h70v48', 'M78 8v36', 'M112 64h40', 'M46 8v30']) {
      const path = document.createElementNS(ns, 'path');
      path.setAttribute('d', d);
      plan.appendChild(path);
    }
    const heading = document.createElement('h2');
    heading.textContent = '正在进入设计工作台';
    const status = document.createElement('p');
    status.className = 'nivra-status';
    status.textContent = '正在准备空间画布与设计资源';
    const bar = document.createElement('div');
    bar.className = 'nivra-bar';
    bar.setAttribute('aria-hidden', 'true');
    const caption = document.createElement('small');
    caption.textContent = '空间初始化';
    card.append(logo, plan, heading, status, bar, caption);
    section.appendChild(card);
    overlay = section;
    document.body.insertBefore(section, document.body.firstChild);
  }

  function ensureBrand() {
    if (document.title !== COVERED_TITLE) document.title = COVERED_TITLE;
    const head = document.head;
    if (!head) return;
    let icon = document.getElementById(ICON_ID);
    if (!icon) {
      icon = document.createElement('link');
      icon.id = ICON_ID;
      icon.rel = 'icon';
      icon.href = LOGO;
    }
    const icons = head.querySelectorAll('link[rel~="icon"]');
    if (icons[icons.length - 1] !== icon) head.appendChild(icon);
  }

  function shown(el, width, height) {
    if (!(el instanceof Element) || (overlay && overlay.contains(el))) return false;
    if (NOT_CONTENT.test(typeof el.className === 'string' ? el.className : el.getAttribute('class') || '')) return false;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden' || Number(style.opacity) <= 0) return false;
    const box = el.getBoundingClientRect();
    return box.width >= width && box.height >= height;
  }

  function siteBusy() {
    const viewport = Math.max(1, innerWidth * innerHeight);
    for (const el of document.querySelectorAll(BUSY_SELECTORS)) {
      if (overlay && overlay.contains(el)) continue;
      const style = getComputedStyle(el);
      if (style.display === 'none' || style.visibility === 'hidden' || Number(style.opacity) <= 0) continue;
      const box = el.getBoundingClientRect();
      if (box.width >= 240 && box.height >= 160 && (box.width * box.height) / viewport >= 0.12) return true;
    }
    return false;
  }

  function workspaceRendered() {
    if (document.readyState !== 'complete' || !document.body || siteBusy()) return false;
    const appRoot = document.getElementById('app') || document.getElementById('root') || document.body;
    if (!appRoot.firstElementChild) return false;
    for (const canvas of appRoot.querySelectorAll('canvas')) {
      if (canvas.width * canvas.height > 1 && shown(canvas, 320, 200)) return true;
    }
    const area = [...appRoot.querySelectorAll(WORKSPACE_SELECTORS)].some((el) => shown(el, 320, 200));
    if (!area) return false;
    let controls = 0;
    for (const el of appRoot.querySelectorAll(CONTROL_SELECTORS)) {
      if (shown(el, 1, 1) && ++controls >= 2) return true;
    }
    return false;
  }

  function stopAll() {
    clearInterval(pollTimer);
    clearTimeout(longTimer);
    clearTimeout(maxTimer);
    pollTimer = longTimer = maxTimer = 0;
    observer?.disconnect();
    observer = null;
    paintToken++;
  }

  function finish() {
    if (finished) return;
    finished = true;
    stopAll();
    html()?.setAttribute(STATE_ATTR, 'leaving');
    document.title = TITLE;
    const leaving = overlay;
    if (leaving) {
      leaving.setAttribute('aria-busy', 'false');
      leaving.classList.add('is-leaving');
    }
    setTimeout(() => {
      leaving?.remove();
      document.getElementById(STYLE_ID)?.remove();
      html()?.removeAttribute(STATE_ATTR);
    }, FADE_MS);
  }

  function revealNow() {
    if (finished) return;
    finished = true;
    stopAll();
    overlay?.remove();
    for (const id of [OVERLAY_ID, STYLE_ID, ICON_ID]) document.getElementById(id)?.remove();
    html()?.removeAttribute(STATE_ATTR);
    if (document.title === COVERED_TITLE) document.title = TITLE;
  }

  function observe() {
    const current = html();
    if (!current || observedRoot === current) return;
    observer?.disconnect();
    observedRoot = current;
    lastSiteChange = performance.now();
    readySince = null;
    paintConfirmed = false;
    paintToken++;
    observer = new MutationObserver((records) => {
      const site = records.some((r) => ![...r.addedNodes, ...r.removedNodes].every(ours) || !(r.addedNodes.length + r.removedNodes.length));
      if (!site) return;
      lastSiteChange = performance.now();
      readySince = null;
      paintConfirmed = false;
      paintToken++;
      check();
    });
    observer.observe(current, { childList: true, subtree: true });
  }

  function confirmPaint() {
    const token = ++paintToken;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (token !== paintToken || finished) return;
      paintConfirmed = true;
      check();
    }));
  }

  function check() {
    if (finished) return;
    try {
      if (!trustedWorkspace()) {
        revealNow();
        return;
      }
      html().setAttribute(STATE_ATTR, 'loading');
      observe();
      ensureStyle();
      ensureOverlay();
      ensureBrand();
      if (!workspaceRendered()) {
        readySince = null;
        paintConfirmed = false;
        return;
      }
      const now = performance.now();
      if (readySince === null) {
        readySince = now;
        paintConfirmed = false;
        confirmPaint();
        return;
      }
      if (paintConfirmed && now - readySince >= STABLE_MS && now - lastSiteChange >= STABLE_MS &&
          now - startedAt >= MIN_COVER_MS) {
        finish();
      }
    } catch {
      revealNow();
    }
  }

  pollTimer = setInterval(check, POLL_MS);
  longTimer = setTimeout(() => {
    const status = overlay?.querySelector('.nivra-status');
    if (status) status.textContent = '设计资源较多，正在继续加载';
  }, LONG_WAIT_MS);
  maxTimer = setTimeout(finish, MAX_COVER_MS);
  window.addEventListener('pagehide', () => {
    finished = true;
    stopAll();
  }, { once: true });
  check();
})();
