// Keyboard focus of a modal dialog: Tab and Shift+Tab cycle through the dialog's own controls.

import type { KeyboardEvent } from 'react';

const FOCUSABLE = 'button:not([disabled]), [href], video[controls], [tabindex]:not([tabindex="-1"])';

/** Handles a Tab key inside `container`; true when the focus was moved here. */
export function keepFocusInside(event: KeyboardEvent<HTMLElement>, container: HTMLElement | null): boolean {
  if (event.key !== 'Tab' || !container) return false;
  const focusable = Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE));
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  if (!first || !last) return false;
  const active = document.activeElement;
  const outside = !container.contains(active);
  if (event.shiftKey && (active === first || outside)) {
    event.preventDefault();
    last.focus();
    return true;
  }
  if (!event.shiftKey && (active === last || outside)) {
    event.preventDefault();
    first.focus();
    return true;
  }
  return false;
}
