// The current chapter of the brand book: set at once on selection, and otherwise the last
// section whose top has passed the bottom of the sticky navigation (the last one at the very end).

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

/** The navigation's height before it was measured. */
const DEFAULT_NAV_HEIGHT = 62;
const EDGE_OFFSET = 32;
const END_TOLERANCE = 2;
const ROW_MARGIN = 8;

/** The chapter current for the given section tops, edge and scroll position. */
export function currentChapterAt(tops: readonly number[], edge: number, atEnd: boolean): number {
  if (tops.length === 0) return -1;
  if (atEnd) return tops.length - 1;
  let current = 0;
  tops.forEach((top, index) => {
    if (top <= edge) current = index;
  });
  return current;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function useChapterTracking(ids: readonly string[]) {
  const [current, setCurrent] = useState<string | null>(ids[0] ?? null);
  const [navHeight, setNavHeight] = useState(DEFAULT_NAV_HEIGHT);
  const sections = useRef(new Map<string, HTMLElement>());
  const navRef = useRef<HTMLElement | null>(null);
  const rowRef = useRef<HTMLDivElement | null>(null);
  const idsKey = ids.join('\n');

  const sectionRef = useCallback(
    (id: string) => (node: HTMLElement | null) => {
      if (node) sections.current.set(id, node);
      else sections.current.delete(id);
    },
    [],
  );

  // Follow the scrolling of the shell's content area, at most once per frame.
  useEffect(() => {
    const nav = navRef.current;
    const scroller = nav?.closest<HTMLElement>('.shell-page') ?? document.scrollingElement;
    if (!nav || !scroller) return undefined;
    const list = idsKey.split('\n');
    let frame = 0;
    const update = () => {
      frame = 0;
      const edge = nav.getBoundingClientRect().bottom + EDGE_OFFSET;
      const tops = list.map((id) => sections.current.get(id)?.getBoundingClientRect().top ?? Number.POSITIVE_INFINITY);
      const atEnd = scroller.scrollTop > 0 && scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop <= END_TOLERANCE;
      const index = currentChapterAt(tops, edge, atEnd);
      if (index >= 0) setCurrent(list[index]!);
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(update);
    };
    const target: EventTarget = scroller === document.scrollingElement ? window : scroller;
    target.addEventListener('scroll', schedule, { passive: true });
    return () => {
      target.removeEventListener('scroll', schedule);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [idsKey]);

  // Measure the navigation's height: on start, on its resizes and on window resizes.
  useLayoutEffect(() => {
    const nav = navRef.current;
    if (!nav) return undefined;
    const measure = () => setNavHeight(Math.round(nav.getBoundingClientRect().height) || DEFAULT_NAV_HEIGHT);
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(nav);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [idsKey]);

  // Keep the current button visible in the sideways-scrolling row.
  useEffect(() => {
    const row = rowRef.current;
    const button = current
      ? [...(row?.querySelectorAll<HTMLElement>('[data-chapter]') ?? [])].find((b) => b.dataset.chapter === current)
      : null;
    if (!row || !button) return;
    const rowBox = row.getBoundingClientRect();
    const box = button.getBoundingClientRect();
    if (box.left < rowBox.left) row.scrollLeft -= rowBox.left - box.left + ROW_MARGIN;
    else if (box.right > rowBox.right) row.scrollLeft += box.right - rowBox.right + ROW_MARGIN;
  }, [current]);

  const select = useCallback((id: string) => {
    setCurrent(id);
    const section = sections.current.get(id);
    if (!section) return;
    section.scrollIntoView({ behavior: prefersReducedMotion() ? 'auto' : 'smooth', block: 'start' });
    section.focus({ preventScroll: true });
  }, []);

  return { current, navHeight, navRef, rowRef, sectionRef, select };
}
