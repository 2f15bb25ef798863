import { describe, expect, it, vi } from 'vitest';
import { createRoutePrefetcher, ROUTE_PAGE_LOADERS } from './routePrefetch';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('route prefetch', () => {
  it('warms exactly the six page routes', () => {
    expect(Object.keys(ROUTE_PAGE_LOADERS).sort()).toEqual(['/case-videos', '/company', '/documents', '/products', '/showroom', '/videos']);
  });

  it('requests a page once however often it is hovered, and ignores other paths', async () => {
    const load = vi.fn(async () => ({}));
    const prefetch = createRoutePrefetcher({ '/company': load });
    prefetch('/company');
    prefetch('/company');
    await settle();
    prefetch('/company');
    prefetch('/factory-live');
    prefetch('/company/');
    prefetch('constructor');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('chunk missing'))],
    [
      'throws',
      () => {
        throw new Error('no loader');
      },
    ],
  ])('tries again after a load that %s', async (_case, failing) => {
    const load = vi.fn(failing);
    const prefetch = createRoutePrefetcher({ '/videos': load as () => Promise<unknown> });
    prefetch('/videos');
    prefetch('/videos');
    await settle();
    expect(load).toHaveBeenCalledTimes(1);
    prefetch('/videos');
    expect(load).toHaveBeenCalledTimes(2);
  });
});
