// Renders only the rows of a grid of cards that are near the viewport of its scrolling ancestor,
// so a grid of thousands of cards keeps the document small. The columns come from the grid's
// computed style (a `--grid-columns` property, else a CSS grid's template; media queries stay in
// the style sheet); the row pitch is measured from a rendered card. Rows above the window are
// stood in for by the grid's top padding, rows below by the height of an empty element after the
// grid: the grid's own box keeps its size while a new count changes only the rows below, and
// WebKit, painting in software, repaints a box whole whenever its own style changes its layout,
// so a padding that followed every count repainted every visible card.

import { useCallback, useLayoutEffect, useState, type CSSProperties, type RefObject } from 'react';

/** Rows rendered beyond each edge of the viewport. */
const OVERSCAN_ROWS = 2;
/** Assumed until something can be measured (first render, or no layout at all). */
const FALLBACK_ROW_PITCH = 360;
const FALLBACK_VIEWPORT = 1200;
const FALLBACK_COLUMNS = 4;

export interface WindowedGrid {
  /** Index of the first rendered item. */
  start: number;
  /** One past the last rendered item. */
  end: number;
  /** The grid's padding, standing in for the rows above the window. */
  style: CSSProperties;
  /** The height of the rows below the window, for an empty element right after the grid. */
  spaceAfter: number;
}

interface Geometry {
  columns: number;
  pitch: number;
  firstRow: number;
  lastRow: number;
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

/** The count a `--grid-columns` property declares (a wrapping flex row of fixed cells), or the columns of a CSS grid's template. */
function gridColumns(grid: HTMLElement): number {
  const style = getComputedStyle(grid);
  const declared = Number.parseInt(style.getPropertyValue('--grid-columns'), 10);
  if (declared > 0) return declared;
  const template = style.gridTemplateColumns;
  const columns = template ? template.trim().split(/\s+/).filter((part) => /^[\d.]+px$/.test(part)).length : 0;
  return columns > 0 ? columns : FALLBACK_COLUMNS;
}

function rowPitch(grid: HTMLElement): number {
  const card = grid.firstElementChild as HTMLElement | null;
  const height = card?.getBoundingClientRect().height ?? 0;
  if (!(height > 0)) return FALLBACK_ROW_PITCH;
  const gap = Number.parseFloat(getComputedStyle(grid).rowGap) || 0;
  return height + gap;
}

function sameGeometry(a: Geometry, b: Geometry): boolean {
  return a.columns === b.columns && a.pitch === b.pitch && a.firstRow === b.firstRow && a.lastRow === b.lastRow;
}

/** The window of a grid of `count` items inside its scrolling ancestor. */
export function useWindowedGrid(gridRef: RefObject<HTMLElement | null>, count: number): WindowedGrid {
  const [geometry, setGeometry] = useState<Geometry>(() => ({
    columns: FALLBACK_COLUMNS,
    pitch: FALLBACK_ROW_PITCH,
    firstRow: 0,
    lastRow: Math.ceil(FALLBACK_VIEWPORT / FALLBACK_ROW_PITCH) + OVERSCAN_ROWS,
  }));

  const measure = useCallback(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const scroller = scrollingAncestor(grid);
    const columns = gridColumns(grid);
    const pitch = rowPitch(grid);
    const viewportHeight = scroller?.clientHeight || window.innerHeight || FALLBACK_VIEWPORT;
    const viewportTop = scroller ? scroller.getBoundingClientRect().top : 0;
    // Where the viewport lies in the grid's own coordinates (the grid's padding included).
    const top = viewportTop - grid.getBoundingClientRect().top;
    const firstRow = Math.max(0, Math.floor(top / pitch) - OVERSCAN_ROWS);
    const lastRow = Math.max(firstRow, Math.ceil((top + viewportHeight) / pitch) + OVERSCAN_ROWS);
    const next = { columns, pitch, firstRow, lastRow };
    setGeometry((current) => (sameGeometry(current, next) ? current : next));
  }, [gridRef]);

  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return undefined;
    const scroller = scrollingAncestor(grid);
    const target: HTMLElement | Window = scroller ?? window;
    let frame = 0;
    const schedule = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    measure();
    target.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(schedule);
      observer.observe(grid);
      if (scroller) observer.observe(scroller);
    }
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      target.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
      observer?.disconnect();
    };
  }, [gridRef, measure]);

  // A new count can change the height above the viewport; measure once more after it renders.
  useLayoutEffect(() => {
    measure();
  }, [count, measure]);

  const { columns, pitch } = geometry;
  const rows = Math.ceil(count / columns);
  const firstRow = Math.min(geometry.firstRow, Math.max(0, rows - 1));
  const lastRow = Math.min(Math.max(geometry.lastRow, firstRow + 1), rows);
  return {
    start: firstRow * columns,
    end: Math.min(count, lastRow * columns),
    style: { paddingTop: firstRow * pitch },
    spaceAfter: Math.max(0, (rows - lastRow) * pitch),
  };
}
