// Every picture of the showroom loads the same way: no broken-image icon, never an outdated
// picture for a new request, and a gallery may keep its last good picture while the next one
// arrives. `ProgressiveImage` is the image element for lists and cards; `useProgressiveImage`
// preloads the one large picture of a gallery off-screen and supplies a stand-in until it is
// decoded. Neither rewrites URLs or retries on its own.

import {
  forwardRef,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ComponentPropsWithoutRef,
  type ForwardedRef,
  type SyntheticEvent,
} from 'react';
import '../../styles/progressive-image.css';

export type ImageLoadingState = 'loading' | 'ready' | 'error';

export interface ProgressiveImageProps extends ComponentPropsWithoutRef<'img'> {
  /** Called after each change of the state, the first one included. */
  onImageStateChange?: (state: ImageLoadingState) => void;
}

/** What the element shows is decided by `src` and `srcSet` together. */
function requestKey(src: unknown, srcSet: unknown): string {
  return `${typeof src === 'string' ? src : ''}\n${typeof srcSet === 'string' ? srcSet : ''}`;
}

function assignRef<T>(ref: ForwardedRef<T>, value: T | null): void {
  if (typeof ref === 'function') ref(value);
  else if (ref) ref.current = value;
}

/** A picture a memory cache may have finished before any handler was attached. */
function isDecodedAlready(image: HTMLImageElement): boolean {
  return image.complete && image.naturalWidth > 0;
}

export const ProgressiveImage = forwardRef<HTMLImageElement, ProgressiveImageProps>(function ProgressiveImage(
  { onImageStateChange, className, decoding = 'async', onLoad, onError, src, srcSet, ...rest },
  forwardedRef,
) {
  const request = requestKey(src, srcSet);
  const [recorded, setRecorded] = useState<{ request: string; state: ImageLoadingState }>({ request, state: 'loading' });
  // A state recorded for another request counts as loading, so a stale "ready" never shows.
  const state: ImageLoadingState = recorded.request === request ? recorded.state : 'loading';
  const element = useRef<HTMLImageElement | null>(null);

  const setElement = useCallback(
    (image: HTMLImageElement | null) => {
      element.current = image;
      assignRef(forwardedRef, image);
    },
    [forwardedRef],
  );

  useLayoutEffect(() => {
    const image = element.current;
    setRecorded({ request, state: image && isDecodedAlready(image) ? 'ready' : 'loading' });
  }, [request]);

  const reportState = useRef(onImageStateChange);
  reportState.current = onImageStateChange;
  useEffect(() => {
    reportState.current?.(state);
  }, [state]);

  const handleLoad = (event: SyntheticEvent<HTMLImageElement, Event>) => {
    setRecorded({ request, state: 'ready' });
    onLoad?.(event);
  };
  const handleError = (event: SyntheticEvent<HTMLImageElement, Event>) => {
    setRecorded({ request, state: 'error' });
    onError?.(event);
  };

  return (
    <img
      {...rest}
      ref={setElement}
      src={src}
      srcSet={srcSet}
      decoding={decoding}
      className={className ? `progressive-image ${className}` : 'progressive-image'}
      data-image-state={state}
      onLoad={handleLoad}
      onError={handleError}
    />
  );
});

export interface ProgressiveImageOptions {
  /** Shown until the requested picture is decoded. */
  thumbnailSrc?: string | undefined;
  /** Within one gallery: show the last decoded picture instead of the thumbnail meanwhile. */
  retainPrevious?: boolean;
}

export interface ProgressiveImageResult {
  /** The URL to show now. */
  src: string | undefined;
  requestedSrc: string | undefined;
  loading: boolean;
  error: boolean;
  /** The URL shown is an earlier picture of this gallery, not the requested one. */
  showingPrevious: boolean;
  /** Loads the requested picture again. */
  retry: () => void;
}

interface Snapshot {
  requested: string | undefined;
  attempt: number;
  src: string | undefined;
  loading: boolean;
  error: boolean;
}

export function useProgressiveImage(requestedSrc: string | undefined, options: ProgressiveImageOptions = {}): ProgressiveImageResult {
  const { thumbnailSrc, retainPrevious = false } = options;
  const [attempt, setAttempt] = useState(0);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  // The last requested picture this hook loaded and decoded in full.
  const lastReadySrc = useRef<string | undefined>(undefined);

  useEffect(() => {
    if (!requestedSrc) {
      lastReadySrc.current = undefined;
      setSnapshot({ requested: requestedSrc, attempt, src: undefined, loading: false, error: false });
      return undefined;
    }
    const initial = retainPrevious ? (lastReadySrc.current ?? thumbnailSrc) : thumbnailSrc;
    setSnapshot({ requested: requestedSrc, attempt, src: initial, loading: true, error: false });

    let current = true;
    let settled = false;
    const image = new Image();
    image.decoding = 'async';
    const detach = () => {
      image.removeEventListener('load', onLoad);
      image.removeEventListener('error', onError);
    };
    function onLoad() {
      if (settled) return;
      settled = true;
      detach();
      // Some web views refuse to decode a picture that loaded well; it is shown all the same.
      Promise.resolve()
        .then(() => (typeof image.decode === 'function' ? image.decode() : undefined))
        .catch(() => {})
        .then(() => {
          if (!current) return;
          lastReadySrc.current = requestedSrc;
          setSnapshot({ requested: requestedSrc, attempt, src: requestedSrc, loading: false, error: false });
        });
    }
    function onError() {
      if (settled) return;
      settled = true;
      detach();
      if (current) setSnapshot({ requested: requestedSrc, attempt, src: initial, loading: false, error: true });
    }
    image.addEventListener('load', onLoad);
    image.addEventListener('error', onError);
    image.src = requestedSrc;
    if (isDecodedAlready(image)) onLoad();

    return () => {
      current = false;
      detach();
    };
  }, [requestedSrc, thumbnailSrc, retainPrevious, attempt]);

  const retry = useCallback(() => setAttempt((value) => value + 1), []);

  let src: string | undefined;
  let loading: boolean;
  let error: boolean;
  if (snapshot && snapshot.requested === requestedSrc && snapshot.attempt === attempt) {
    ({ src, loading, error } = snapshot);
  } else {
    // The effect for this request has not run yet.
    src = retainPrevious ? (lastReadySrc.current ?? thumbnailSrc) : thumbnailSrc;
    loading = Boolean(requestedSrc);
    error = false;
  }
  if (!requestedSrc) src = undefined;
  const showingPrevious = retainPrevious && src !== undefined && src === lastReadySrc.current && src !== requestedSrc;
  return { src, requestedSrc, loading, error, showingPrevious, retry };
}
