import { describe, expect, it } from 'vitest';
import { backdropCanvasSize, coverCrop, REEL_BACKDROP_WIDTH } from './reelBackdrop';

describe('reel backdrop arithmetic', () => {
  it.each([
    ['a portrait cover in a wide box keeps its full width, centred vertically', 360, 640, 16 / 9, { sx: 0, sy: 218.75, sw: 360, sh: 202.5 }],
    ['a landscape cover in a tall box keeps its full height, centred horizontally', 640, 360, 9 / 16, { sx: 218.75, sy: 0, sw: 202.5, sh: 360 }],
    ['a cover of the box shape is taken whole', 800, 400, 2, { sx: 0, sy: 0, sw: 800, sh: 400 }],
  ])('%s', (_, width, height, aspect, crop) => {
    expect(coverCrop(width, height, aspect)).toEqual(crop);
  });

  it.each([
    [1920 / 1050, { width: REEL_BACKDROP_WIDTH, height: 11 }],
    [0.5, { width: REEL_BACKDROP_WIDTH, height: 40 }],
    [1000, { width: REEL_BACKDROP_WIDTH, height: 1 }],
    [Number.NaN, { width: REEL_BACKDROP_WIDTH, height: 11 }],
  ])('a box of aspect %s gets a canvas of %o', (aspect, size) => {
    expect(backdropCanvasSize(aspect)).toEqual(size);
  });
});
