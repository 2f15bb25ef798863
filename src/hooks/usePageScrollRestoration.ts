// Brings a page's scroll container back to where the user left it. Back and forward navigation
// return to the position of that history entry; other visits to the route to the route's last
// position. Pages whose content arrives late (lists that load slowly) are followed as they grow
// until the position can be reached, the user scrolls, or 15 seconds pass.

import { useLayoutEffect, type RefObject } from 'react';
import { useLocation, useNavigationType } from 'react-router';
import { pageMemoryGeneration, readPageScrollPosition, savePageScrollPosition } from './pageMemory';

export const SCROLL_RESTORATION_TIMEOUT_MS = 15_000;

const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);
const USER_SCROLL_EVENTS = ['wheel', 'touchstart', 'pointerdown'] as const;

export function usePageScrollRestoration(elementRef: RefObject<HTMLElement | null>, enabled = true): void {
  const location = useLocation();
  const navigationType = useNavigationType();
  const routeKey = `${location.pathname}${location.search}`;
  const entryId = location.key;

  useLayoutEffect(() => {
    const element = elementRef.current;
    if (!enabled || !element) return undefined;

    const generation = pageMemoryGeneration();
    const entryKey = `entry:${entryId}:${routeKey}`;
    const routeOnlyKey = `route:${routeKey}`;
    const target = (navigationType === 'POP' ? readPageScrollPosition(entryKey) : undefined) ?? readPageScrollPosition(routeOnlyKey) ?? 0;

    let restoring = target > 0;
    let lastRestored = element.scrollTop;
    let lastObserved = element.scrollTop;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let resizeObserver: ResizeObserver | undefined;
    let mutationObserver: MutationObserver | undefined;

    const stopRestoring = () => {
      if (!restoring) return;
      restoring = false;
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      resizeObserver?.disconnect();
      mutationObserver?.disconnect();
      for (const name of USER_SCROLL_EVENTS) element.removeEventListener(name, stopRestoring);
      element.removeEventListener('keydown', onKey);
    };

    const restoreStep = () => {
      if (!restoring) return;
      if (pageMemoryGeneration() !== generation) {
        stopRestoring();
        return;
      }
      const maximum = Math.max(0, element.scrollHeight - element.clientHeight);
      // Smooth scrolling would animate from the top on every step.
      const behavior = element.style.scrollBehavior;
      element.style.scrollBehavior = 'auto';
      element.scrollTop = Math.min(target, maximum);
      element.style.scrollBehavior = behavior;
      lastRestored = element.scrollTop;
      lastObserved = lastRestored;
      if (maximum >= target - 1) stopRestoring();
    };

    function onKey(event: KeyboardEvent) {
      if (SCROLL_KEYS.has(event.key)) stopRestoring();
    }

    const onScroll = () => {
      lastObserved = element.scrollTop;
      if (restoring && Math.abs(lastObserved - lastRestored) > 1) stopRestoring();
    };
    element.addEventListener('scroll', onScroll, { passive: true });

    if (restoring) {
      for (const name of USER_SCROLL_EVENTS) element.addEventListener(name, stopRestoring, { passive: true });
      element.addEventListener('keydown', onKey);
      timer = setTimeout(stopRestoring, SCROLL_RESTORATION_TIMEOUT_MS);
      if (typeof ResizeObserver !== 'undefined') {
        const observer = new ResizeObserver(() => restoreStep());
        resizeObserver = observer;
        observer.observe(element);
        for (const child of Array.from(element.children)) observer.observe(child);
      }
      if (typeof MutationObserver !== 'undefined') {
        mutationObserver = new MutationObserver((records) => {
          for (const record of records) {
            if (record.target !== element) continue;
            for (const node of Array.from(record.addedNodes)) if (node instanceof Element) resizeObserver?.observe(node);
          }
          restoreStep();
        });
        mutationObserver.observe(element, { childList: true, subtree: true });
      }
      restoreStep();
    }

    return () => {
      const position = restoring ? target : lastObserved;
      stopRestoring();
      element.removeEventListener('scroll', onScroll);
      savePageScrollPosition(entryKey, position, generation);
      savePageScrollPosition(routeOnlyKey, position, generation);
    };
  }, [elementRef, enabled, entryId, routeKey, navigationType]);
}
