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
