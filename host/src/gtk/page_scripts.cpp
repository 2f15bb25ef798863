#include "gtk/page_scripts.h"

namespace nivra::gtk {

const char* const kLinkOpenerScript = R"JS((() => {
  'use strict';
  const host = window.__NIVRA_HOST__;
  if (!host) return;
  const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  document.addEventListener('click', (event) => {
    if (event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    const link = path.find((node) => node && (node.localName === 'a' || node.localName === 'area') && node.href);
    if (!link) return;
    const newWindow = String(link.target || '').toLowerCase() === '_blank';
    if (!newWindow && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch { return; }
    if (!OPENABLE.has(url.protocol)) return;
    event.preventDefault();
    host.facility('opener', 'open-url', { url: url.href }).catch(() => {});
  }, true);
})();)JS";

const char* const kDragRegionScript = R"JS((() => {
  'use strict';
  const host = window.__NIVRA_HOST__;
  if (!host) return;
  const ATTRIBUTE = 'data-nivra-drag-region';
  const INTERACTIVE = 'button, a[href], input, select, textarea, [role="button"], [contenteditable="true"]';
  // The region itself, unless the pointer is on a control inside it.
  const regionOf = (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return null;
    const region = target.closest('[' + ATTRIBUTE + ']');
    if (!region) return null;
    const control = target.closest(INTERACTIVE);
    return control && region.contains(control) && control !== region ? null : region;
  };
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail > 1 || !regionOf(event)) return;
    event.preventDefault();
    host.facility('window', 'start-dragging').catch(() => {});
  });
  document.addEventListener('dblclick', (event) => {
    if (event.button !== 0 || !regionOf(event)) return;
    event.preventDefault();
    host.facility('window', 'toggle-maximize').catch(() => {});
  });
})();)JS";

}  // namespace nivra::gtk
