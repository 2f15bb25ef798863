// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { batchOfCard, gridBatches, layoutDiffers, layoutFromMeasurement, measuredCardHeight, placeholderHeight, type GridLayout } from './caseVideoGridLayout';

const six: GridLayout = { columns: 6, rowGap: 22, cardHeight: 300 };

describe('case-video grid arithmetic', () => {
  it('cuts 130 cards into batches of 60 with a short last batch', () => {
    expect(gridBatches(130)).toEqual([
      { index: 0, start: 0, end: 60 },
      { index: 1, start: 60, end: 120 },
      { index: 2, start: 120, end: 130 },
    ]);
    expect(gridBatches(0)).toEqual([]);
    expect([batchOfCard(0), batchOfCard(59), batchOfCard(60), batchOfCard(129)]).toEqual([0, 0, 1, 2]);
  });

  it('computes the card height from the column width at 9:14 plus caption and inner gap', () => {
    const m = { columns: 6, contentWidth: 1000, columnGap: 16, rowGap: 22, captionHeight: 40, innerGap: 10 };
    expect(measuredCardHeight(m)).toBeCloseTo(((1000 - 80) / 6) * (14 / 9) + 50, 6);
  });

  it.each([
    ['a hidden grid', { columns: 6, contentWidth: 0, columnGap: 16, rowGap: 22, captionHeight: 40, innerGap: 10 }],
    ['gaps wider than the grid', { columns: 6, contentWidth: 50, columnGap: 16, rowGap: 22, captionHeight: 0, innerGap: 0 }],
  ])('stores no layout for %s', (_label, m) => {
    expect(layoutFromMeasurement(m)).toBeNull();
  });

  it.each([
    [null, six, true],
    [six, { ...six, cardHeight: 300.09 }, false],
    [six, { ...six, cardHeight: 300.1 }, true],
    [six, { ...six, columns: 5 }, true],
    [six, { ...six, rowGap: 20 }, true],
  ])('replaces %j by %j: %s', (current, next, expected) => {
    expect(layoutDiffers(current, next)).toBe(expected);
  });

  it('keeps a far-away batch at its recorded height, or rows × card height + gaps when recorded under another layout', () => {
    // Batch 2 of 130 cards in 6 columns: 10 cards, 2 rows.
    expect(placeholderHeight(10, six, undefined)).toBe(2 * 300 + 22);
    expect(placeholderHeight(10, six, { height: 640, layout: six, cardCount: 10 })).toBe(640);
    expect(placeholderHeight(10, six, { height: 640, layout: { ...six, columns: 5 }, cardCount: 10 })).toBe(622);
    expect(placeholderHeight(12, six, { height: 640, layout: six, cardCount: 10 })).toBe(622);
    expect(placeholderHeight(60, six, undefined)).toBe(10 * 300 + 9 * 22);
    expect(placeholderHeight(10, null, undefined)).toBeUndefined();
  });
});
