import { describe, expect, it, vi } from 'vitest';
import { DecodedImageCache } from './decodedImages';

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('decoded page images', () => {
  it.each([
    ['decoded', () => Promise.resolve(), 'load', 'ready'],
    // A web view that refuses to decode a loaded picture still shows it.
    ['refused by decode()', () => Promise.reject(new Error('EncodingError')), 'load', 'ready'],
    ['failed to load', () => Promise.resolve(), 'error', 'error'],
  ])('a picture %s ends %s', async (_, decode, event, expected) => {
    const cache = new DecodedImageCache();
    const entry = cache.get('https://cdn.test/p_01.jpg');
    entry.image.decode = vi.fn(decode);
    const changed = vi.fn();
    entry.subscribe(changed);
    expect(entry.state).toBe('loading');
    entry.image.dispatchEvent(new Event(event));
    await settled();
    expect(entry.state).toBe(expected);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('keeps one element per URL and drops the others, letting go of pictures not on screen', () => {
    const cache = new DecodedImageCache();
    const shown = cache.get('a.jpg');
    const away = cache.get('b.jpg');
    document.body.append(shown.image);
    cache.keepOnly(['c.jpg', 'a.jpg']);
    expect(cache.get('a.jpg')).toBe(shown);
    expect(cache.urls().sort()).toEqual(['a.jpg', 'c.jpg']);
    expect(away.image.hasAttribute('src')).toBe(false);
    // A dropped picture still in the sheet keeps its source until it is replaced.
    cache.keepOnly([]);
    expect(shown.image.getAttribute('src')).toBe('a.jpg');
    expect(cache.get('a.jpg')).not.toBe(shown);
    shown.image.remove();
  });
});

describe('pictures prepared at their shown size', () => {
  it.each([
    // The whole picture, or one half of a 3,000 × 1,000 spread, drawn into the frame's pixels.
    [null, [0, 0, 3000, 1000, 0, 0, 600, 200]],
    ['left', [0, 0, 1500, 1000, 0, 0, 300, 200]],
    ['right', [1500, 0, 1500, 1000, 0, 0, 300, 200]],
  ] as const)('part %s is drawn from source rectangle %o', async (part, drawn) => {
    const drawImage = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage } as never);
    const entry = new DecodedImageCache().get('spread.jpg');
    Object.defineProperties(entry.image, { naturalWidth: { value: 3000 }, naturalHeight: { value: 1000 } });
    const size = { width: part ? 300 : 600, height: 200 };
    expect(entry.prepare(part, size)).toBe(false);
    entry.image.decode = vi.fn(() => Promise.resolve());
    const changed = vi.fn();
    entry.subscribe(changed);
    entry.image.dispatchEvent(new Event('load'));
    await settled();
    expect(entry.prepare(part, size)).toBe(true);
    expect(drawImage.mock.calls[0]!.slice(1)).toEqual(drawn);
    expect(entry.preparedCanvas(part, size)).toMatchObject(size);
    // Prepared once per size; another size is drawn again.
    expect(entry.prepare(part, size)).toBe(true);
    expect(drawImage).toHaveBeenCalledTimes(1);
    expect(entry.preparedCanvas(part, { width: 1, height: 1 })).toBeNull();
    expect(changed).toHaveBeenCalledTimes(2);
  });

  it('is not prepared where no 2D canvas exists', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const entry = new DecodedImageCache().get('spread.jpg');
    Object.defineProperties(entry.image, { naturalWidth: { value: 30 }, naturalHeight: { value: 10 } });
    entry.image.decode = vi.fn(() => Promise.resolve());
    entry.image.dispatchEvent(new Event('load'));
    await settled();
    expect(entry.prepare(null, { width: 3, height: 1 })).toBe(false);
    expect(entry.preparedCanvas(null, { width: 3, height: 1 })).toBeNull();
  });
});
