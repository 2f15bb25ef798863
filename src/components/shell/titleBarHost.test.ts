import { describe, expect, it } from 'vitest';
import { physicalPoint, physicalSnapRect } from './titleBarHost';

describe('physicalSnapRect', () => {
  it.each([
    ['150 % scale with half-pixel offsets rounds outwards', { left: 100.5, top: 0.5, right: 146.5, bottom: 36.5 }, 1.5, { x: 150, y: 0, width: 70, height: 55 }],
    ['whole pixels at 100 %', { left: 1154, top: 0, right: 1200, bottom: 36 }, 1, { x: 1154, y: 0, width: 46, height: 36 }],
    ['125 % scale', { left: 10.2, top: 0, right: 56.2, bottom: 36 }, 1.25, { x: 12, y: 0, width: 59, height: 45 }],
    ['negative offsets (button scrolled partly off)', { left: -3.5, top: -0.5, right: 42.5, bottom: 35.5 }, 2, { x: -7, y: -1, width: 92, height: 72 }],
    ['an unusable ratio counts as 1', { left: 0.5, top: 0, right: 46.5, bottom: 36 }, 0, { x: 0, y: 0, width: 47, height: 36 }],
  ])('%s', (_case, box, ratio, expected) => {
    expect(physicalSnapRect(box, ratio)).toEqual(expected);
  });

  it.each([
    ['a hidden button', { left: 0, top: 0, right: 0, bottom: 0 }],
    ['no width at a fractional place', { left: 10.5, top: 0, right: 10.5, bottom: 36 }],
    ['no height', { left: 0, top: 4, right: 46, bottom: 4 }],
    ['a box that is not a number', { left: Number.NaN, top: 0, right: 46, bottom: 36 }],
  ])('gives nothing for %s', (_case, box) => {
    expect(physicalSnapRect(box, 1.5)).toBeNull();
  });
});

describe('physicalPoint', () => {
  it.each([
    [10.4, 20.6, 1.5, { x: 16, y: 31 }],
    [0, 0, 2, { x: 0, y: 0 }],
    [33.3, 12.1, 1.25, { x: 42, y: 15 }],
  ])('(%s, %s) at ratio %s', (x, y, ratio, expected) => {
    expect(physicalPoint(x, y, ratio)).toEqual(expected);
  });
});
