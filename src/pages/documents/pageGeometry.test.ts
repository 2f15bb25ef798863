import { describe, expect, it } from 'vitest';
import {
  bundleBaseUrl,
  displayCount,
  displayIndex,
  fillPagePattern,
  pageForDisplayIndex,
  pageHalf,
  pageToSpread,
  shownImages,
  spreadImageNumbers,
  spreadToPage,
  thumbnailNumber,
  type BundleLayout,
} from './pageGeometry';

// The technical manual: 58 print spreads, 116 pages, no arrangement given (cover spreads).
const MANUAL: BundleLayout = { spreadCount: 58, singlePageCount: 116 };
const SINGLE_ODD: BundleLayout = { pageArrangement: 'single_pages', spreadCount: 7, singlePageCount: 7 };
const SINGLE_EVEN: BundleLayout = { pageArrangement: 'single_pages', spreadCount: 12, singlePageCount: 12 };

describe('page and spread', () => {
  it.each([
    [MANUAL, 0, 0],
    [MANUAL, 1, 1],
    [MANUAL, 2, 1],
    [MANUAL, 3, 2],
    [MANUAL, 36, 18],
    [MANUAL, 113, 57],
    [MANUAL, 114, 57],
    [MANUAL, 115, 57],
    [SINGLE_ODD, 0, 0],
    [SINGLE_ODD, 1, 0],
    [SINGLE_ODD, 6, 3],
  ])('page-to-spread case %#', (layout, page, spread) => {
    expect(pageToSpread(layout, page)).toBe(spread);
  });

  it.each([
    [MANUAL, 0, 0],
    [MANUAL, 1, 1],
    [MANUAL, 18, 35],
    [MANUAL, 57, 113],
    [SINGLE_EVEN, 0, 0],
    [SINGLE_EVEN, 3, 6],
  ])('spread-to-page case %#', (layout, spread, page) => {
    expect(spreadToPage(layout, spread)).toBe(page);
  });

  it.each([
    [0, 0, 'right'],
    [1, 1, 'left'],
    [2, 1, 'right'],
    [36, 18, 'right'],
    [37, 19, 'left'],
    [114, 57, 'right'],
    [115, 57, 'left'],
  ])('manual page %i is the %s half of spread %i', (page, spread, half) => {
    expect(pageHalf(MANUAL, page)).toEqual({ spread, half });
  });
});

describe('display counts and indexes', () => {
  it.each([
    [MANUAL, 'single', 116],
    [MANUAL, 'spread', 58],
    [SINGLE_ODD, 'single', 7],
    [SINGLE_ODD, 'spread', 4],
    [SINGLE_EVEN, 'spread', 6],
  ] as const)('count %#', (layout, mode, count) => {
    expect(displayCount(layout, mode)).toBe(count);
  });

  it.each([
    [MANUAL, 'single', 36, 36],
    [MANUAL, 'spread', 36, 18],
    [MANUAL, 'spread', 115, 57],
    [SINGLE_ODD, 'spread', 5, 2],
  ] as const)('index %#', (layout, mode, page, index) => {
    expect(displayIndex(layout, mode, page)).toBe(index);
  });

  it.each([
    [MANUAL, 'spread', 18, 35],
    [MANUAL, 'spread', 99, 113],
    [MANUAL, 'spread', -3, 0],
    [MANUAL, 'single', 200, 115],
    [SINGLE_ODD, 'spread', 3, 6],
    [SINGLE_ODD, 'spread', 9, 6],
  ] as const)('choosing index %#', (layout, mode, index, page) => {
    expect(pageForDisplayIndex(layout, mode, index)).toBe(page);
  });
});

describe('shown images', () => {
  it.each([
    [MANUAL, 'spread', 36, [{ number: 19, half: null }]],
    [MANUAL, 'single', 36, [{ number: 19, half: 'right' }]],
    [MANUAL, 'single', 0, [{ number: 1, half: 'right' }]],
    [MANUAL, 'single', 115, [{ number: 58, half: 'left' }]],
    [SINGLE_ODD, 'single', 3, [{ number: 4, half: null }]],
    [SINGLE_ODD, 'spread', 3, [{ number: 3, half: null }, { number: 4, half: null }]],
    // The last pair of an odd page count holds one image.
    [SINGLE_ODD, 'spread', 6, [{ number: 7, half: null }]],
  ] as const)('case %#', (layout, mode, page, images) => {
    expect(shownImages(layout, mode, page)).toEqual(images);
  });

  it.each([
    [MANUAL, 'spread', 18, 19],
    [MANUAL, 'single', 37, 20],
    [SINGLE_ODD, 'spread', 2, 5],
    [SINGLE_ODD, 'single', 2, 3],
  ] as const)('thumbnail %#', (layout, mode, index, number) => {
    expect(thumbnailNumber(layout, mode, index)).toBe(number);
  });

  it.each([
    [MANUAL, 0, [1]],
    [MANUAL, 58, []],
    [SINGLE_ODD, 3, [7]],
    [SINGLE_ODD, -1, []],
  ] as const)('files of spread %#', (layout, spread, numbers) => {
    expect(spreadImageNumbers(layout, spread)).toEqual(numbers);
  });
});

describe('file names and bases', () => {
  it.each([
    ['pages/nivra_technical_%02d.jpg', 7, 'pages/nivra_technical_07.jpg'],
    ['pages/nivra_technical_%02d.jpg', 116, 'pages/nivra_technical_116.jpg'],
    ['pages/p_%2d.jpg', 3, 'pages/p_03.jpg'],
    ['pages/p_%d.jpg', 3, 'pages/p_3.jpg'],
    ['thumbs_%d/p_%02d.jpg', 4, 'thumbs_4/p_04.jpg'],
    ['cover.jpg', 4, 'cover.jpg'],
  ])('%s with %i is %s', (pattern, number, name) => {
    expect(fillPagePattern(pattern, number)).toBe(name);
  });

  it.each([
    [{ baseUrl: 'https://cdn.test/nivra/app-content/x/' }, 'https://cdn.test/d', 'https://cdn.test/nivra/app-content/x/'],
    [{ baseUrl: 'https://cdn.test/nivra/app-content/x' }, '', 'https://cdn.test/nivra/app-content/x/'],
    [{ baseUrl: 'https://cdn.test/nivra/app-content/x//' }, '', 'https://cdn.test/nivra/app-content/x//'],
    [{ assetDirectory: 'manuals/nivra_technical' }, 'https://cdn.test/d', 'https://cdn.test/d/manuals/nivra_technical/'],
    [{ assetDirectory: 'manuals/nivra_technical' }, '', null],
    [{}, 'https://cdn.test/d', null],
  ])('base %#', (source, remote, base) => {
    expect(bundleBaseUrl(source, remote)).toBe(base);
  });
});
