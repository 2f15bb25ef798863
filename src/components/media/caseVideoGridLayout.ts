// Arithmetic of the windowed case-video grid: batches of cards, the measured layout, and the
// height an unrendered batch keeps so the scroll height never jumps.

/** Cards per batch: a multiple of 6, 5, 4 and 3, so every batch ends on a full row. */
export const GRID_BATCH_SIZE = 60;
/** Batches this close above or below the scroll area are rendered. */
export const GRID_OVERSCAN_PX = 600;

export interface GridBatch {
  index: number;
  /** First card index (inclusive). */
  start: number;
  /** Last card index (exclusive). */
  end: number;
}

export function gridBatches(cardCount: number): GridBatch[] {
  const batches: GridBatch[] = [];
  for (let start = 0, index = 0; start < cardCount; start += GRID_BATCH_SIZE, index += 1) {
    batches.push({ index, start, end: Math.min(cardCount, start + GRID_BATCH_SIZE) });
  }
  return batches;
}

export function batchOfCard(cardIndex: number): number {
  return Math.floor(cardIndex / GRID_BATCH_SIZE);
}

export interface GridLayout {
  columns: number;
  rowGap: number;
  cardHeight: number;
}

export interface GridMeasurement {
  columns: number;
  /** The grid's width less its horizontal padding. */
  contentWidth: number;
  columnGap: number;
  rowGap: number;
  captionHeight: number;
  /** The gap between a card's media box and its caption. */
  innerGap: number;
}

/** A card: its 9:14 media box at the column width, plus caption and inner gap. */
export function measuredCardHeight(m: GridMeasurement): number {
  const columnWidth = (m.contentWidth - m.columnGap * (m.columns - 1)) / m.columns;
  return (columnWidth * 14) / 9 + m.captionHeight + m.innerGap;
}

/** The layout a measurement gives, or null for a hidden or collapsed grid. */
export function layoutFromMeasurement(m: GridMeasurement): GridLayout | null {
  if (m.columns < 1 || m.contentWidth <= 0) return null;
  const cardHeight = measuredCardHeight(m);
  if (!(cardHeight > 0)) return null;
  return { columns: m.columns, rowGap: m.rowGap, cardHeight };
}

/** Whether `next` should replace `current`: other columns or row gap, or 0.1 px of card height. */
export function layoutDiffers(current: GridLayout | null, next: GridLayout): boolean {
  return current === null || current.columns !== next.columns || current.rowGap !== next.rowGap || Math.abs(current.cardHeight - next.cardHeight) >= 0.1;
}

export interface RecordedBatchHeight {
  height: number;
  layout: GridLayout;
  cardCount: number;
}

function sameLayout(a: GridLayout, b: GridLayout): boolean {
  return a.columns === b.columns && a.rowGap === b.rowGap && a.cardHeight === b.cardHeight;
}

/**
 * The height an unrendered batch keeps: its recorded height under the same layout and card
 * count; else rows × card height + (rows − 1) × row gap; else (no layout yet) none.
 */
export function placeholderHeight(cardCount: number, layout: GridLayout | null, recorded: RecordedBatchHeight | undefined): number | undefined {
  if (layout && recorded && recorded.cardCount === cardCount && sameLayout(recorded.layout, layout)) return recorded.height;
  if (!layout) return undefined;
  const rows = Math.ceil(cardCount / layout.columns);
  return rows * layout.cardHeight + Math.max(0, rows - 1) * layout.rowGap;
}
