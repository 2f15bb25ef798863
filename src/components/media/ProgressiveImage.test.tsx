import { act, fireEvent, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProgressiveImage, useProgressiveImage, type ImageLoadingState } from './ProgressiveImage';

describe('ProgressiveImage', () => {
  it('never shows a stale "ready" for a new picture, not even in the first render after the change', () => {
    const committed: Array<[string | null, string | undefined]> = [];
    // A new callback on every render is attached right after the DOM is updated, before any effect runs.
    const view = (src: string) => (
      <ProgressiveImage
        src={src}
        alt="案例"
        className="card__image"
        ref={(node) => {
          if (node) committed.push([node.getAttribute('src'), node.dataset.imageState]);
        }}
      />
    );
    const { getByAltText, rerender } = render(view('https://cdn.test/a.webp'));
    const image = getByAltText('案例');
    expect(image.className).toBe('progressive-image card__image');
    expect(image.getAttribute('decoding')).toBe('async');
    fireEvent.load(image);
    expect(image.dataset.imageState).toBe('ready');

    committed.length = 0;
    rerender(view('https://cdn.test/b.webp'));
    expect(committed[0]).toEqual(['https://cdn.test/b.webp', 'loading']);
    expect(image.dataset.imageState).toBe('loading');
    fireEvent.error(image);
    expect(image.dataset.imageState).toBe('error');
  });

  it('treats a change of srcSet alone as a new request', () => {
    const { getByRole, rerender } = render(<ProgressiveImage src="https://cdn.test/a.webp" srcSet="a1 1x" alt="" />);
    fireEvent.load(getByRole('presentation'));
    rerender(<ProgressiveImage src="https://cdn.test/a.webp" srcSet="a2 2x" alt="" />);
    expect(getByRole('presentation').dataset.imageState).toBe('loading');
  });

  it('is ready at once for a picture the memory cache finished before the handler was attached', () => {
    vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(true);
    vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockReturnValue(640);
    const { getByRole } = render(<ProgressiveImage src="https://cdn.test/cached.webp" alt="" />);
    expect(getByRole('presentation').dataset.imageState).toBe('ready');
  });

  it('reports every state change and runs the caller\'s handlers after updating the state', () => {
    const states: ImageLoadingState[] = [];
    const seenOnLoad: Array<string | undefined> = [];
    const objectRef = { current: null as HTMLImageElement | null };
    const { getByRole } = render(
      <ProgressiveImage
        ref={objectRef}
        src="https://cdn.test/a.webp"
        alt=""
        onImageStateChange={(state) => states.push(state)}
        onLoad={(event) => seenOnLoad.push(event.currentTarget.dataset.imageState)}
      />,
    );
    expect(objectRef.current).toBe(getByRole('presentation'));
    fireEvent.load(getByRole('presentation'));
    expect(states).toEqual(['loading', 'ready']);
    expect(seenOnLoad).toHaveLength(1);
  });
});

// A detached image whose outcome the test decides.
class FakeImage extends EventTarget {
  static created: FakeImage[] = [];
  decoding = '';
  complete = false;
  naturalWidth = 0;
  src = '';
  decodeResult: Promise<void> = Promise.resolve();
  constructor() {
    super();
    FakeImage.created.push(this);
  }
  decode(): Promise<void> {
    return this.decodeResult;
  }
  static last(src: string): FakeImage {
    const image = [...FakeImage.created].reverse().find((candidate) => candidate.src === src);
    if (!image) throw new Error(`no image for ${src}`);
    return image;
  }
}

async function finish(src: string, outcome: 'load' | 'error') {
  await act(async () => {
    FakeImage.last(src).dispatchEvent(new Event(outcome));
  });
}

describe('useProgressiveImage', () => {
  beforeEach(() => {
    FakeImage.created = [];
    vi.stubGlobal('Image', FakeImage);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const A = 'https://cdn.test/display/a.webp';
  const B = 'https://cdn.test/display/b.webp';

  it('keeps the previous picture of the gallery until the next one is decoded', async () => {
    const { result, rerender } = renderHook(({ src, thumb }) => useProgressiveImage(src, { thumbnailSrc: thumb, retainPrevious: true }), {
      initialProps: { src: A, thumb: 'thumb-a' },
    });
    expect(result.current).toMatchObject({ src: 'thumb-a', loading: true, showingPrevious: false });
    await finish(A, 'load');
    expect(result.current).toMatchObject({ src: A, loading: false, error: false, showingPrevious: false });

    rerender({ src: B, thumb: 'thumb-b' });
    expect(result.current).toMatchObject({ src: A, requestedSrc: B, loading: true, showingPrevious: true });
    await finish(B, 'load');
    expect(result.current).toMatchObject({ src: B, loading: false, showingPrevious: false });
  });

  it('on a failure keeps the stand-in and shows the error; retry loads the picture again', async () => {
    const { result, rerender } = renderHook(({ src }) => useProgressiveImage(src, { thumbnailSrc: 'thumb', retainPrevious: true }), {
      initialProps: { src: A },
    });
    await finish(A, 'load');
    rerender({ src: B });
    await finish(B, 'error');
    expect(result.current).toMatchObject({ src: A, loading: false, error: true, showingPrevious: true });
    const attempts = FakeImage.created.filter((image) => image.src === B).length;

    act(() => result.current.retry());
    expect(result.current).toMatchObject({ src: A, loading: true, error: false });
    expect(FakeImage.created.filter((image) => image.src === B)).toHaveLength(attempts + 1);
    await finish(B, 'load');
    expect(result.current).toMatchObject({ src: B, loading: false, error: false, showingPrevious: false });
  });

  it('without an earlier picture a failure leaves the thumbnail, not marked as previous', async () => {
    const { result } = renderHook(() => useProgressiveImage(A, { thumbnailSrc: 'thumb', retainPrevious: true }));
    await finish(A, 'error');
    expect(result.current).toMatchObject({ src: 'thumb', error: true, showingPrevious: false });
  });

  it('without retainPrevious each request shows its own thumbnail, or nothing', async () => {
    const { result, rerender } = renderHook(({ src, thumb }: { src: string; thumb?: string }) => useProgressiveImage(src, { thumbnailSrc: thumb }), {
      initialProps: { src: A, thumb: 'thumb-a' } as { src: string; thumb?: string },
    });
    await finish(A, 'load');
    rerender({ src: B });
    expect(result.current).toMatchObject({ src: undefined, loading: true, showingPrevious: false });
    rerender({ src: A, thumb: 'thumb-a2' });
    expect(result.current.src).toBe('thumb-a2');
  });

  it('counts a refused decode step after a good load as ready', async () => {
    const { result } = renderHook(() => useProgressiveImage(A));
    const image = FakeImage.last(A);
    image.decodeResult = Promise.reject(new Error('EncodingError'));
    await finish(A, 'load');
    expect(result.current).toMatchObject({ src: A, loading: false, error: false });
  });

  it('does not bring back the picture from before a gap without a request', async () => {
    const { result, rerender } = renderHook(({ src }: { src: string | undefined }) => useProgressiveImage(src, { thumbnailSrc: 'thumb', retainPrevious: true }), {
      initialProps: { src: A as string | undefined },
    });
    await finish(A, 'load');
    rerender({ src: undefined });
    expect(result.current).toMatchObject({ src: undefined, loading: false, error: false });
    rerender({ src: B });
    expect(result.current).toMatchObject({ src: 'thumb', showingPrevious: false });
  });

  it('ignores the outcome of a request that was replaced', async () => {
    const { result, rerender } = renderHook(({ src }) => useProgressiveImage(src, { retainPrevious: true }), { initialProps: { src: A } });
    rerender({ src: B });
    await finish(A, 'load');
    expect(result.current).toMatchObject({ src: undefined, requestedSrc: B, loading: true });
  });
});
