// A picture blurred, dimmed and desaturated behind a stage, drawn once into a small canvas that
// the stylesheet stretches over the stage (see reelBackdrop.ts for why not a CSS blur filter),
// and the off-screen loading of the picture it shows.

import { useLayoutEffect, useRef, useState } from 'react';
import { drawReelBackdrop, REEL_BACKDROP_TONE, type BackdropTone } from './reelBackdrop';

export interface BlurredBackdropProps {
  image: HTMLImageElement;
  className: string;
  tone?: BackdropTone;
}

/** Drawn once per picture and again when the window's shape changes. */
export function BlurredBackdrop({ image, className, tone = REEL_BACKDROP_TONE }: BlurredBackdropProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return undefined;
    const draw = () => drawReelBackdrop(canvas, image, canvas.clientWidth / canvas.clientHeight, tone);
    draw();
    window.addEventListener('resize', draw);
    return () => window.removeEventListener('resize', draw);
  }, [image, tone]);
  // The picture's address, for tools that check which picture the backdrop shows.
  return <canvas ref={canvasRef} className={className} aria-hidden="true" data-source={image.currentSrc || image.src} />;
}

/**
 * Loads a picture off-screen; resolves with it once loaded, or with null. `cached` is the picture
 * when the web view already holds it (say, a cover the page has just shown), so it can be drawn in
 * the same paint. `cancel` stops an unfinished load and drops the callbacks.
 */
export function preloadImage(url: string): { promise: Promise<HTMLImageElement | null>; cached: HTMLImageElement | null; cancel(): void } {
  const image = document.createElement('img');
  image.decoding = 'async';
  let settled = false;
  const promise = new Promise<HTMLImageElement | null>((resolve) => {
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
  });
  image.src = url;
  return {
    cached: image.complete && image.naturalWidth > 0 ? image : null,
    promise: promise.then((ok) => {
      settled = true;
      return ok;
    }),
    cancel() {
      if (!settled) image.src = '';
      image.onload = null;
      image.onerror = null;
    },
  };
}

/**
 * The picture at `url` once loaded (the earlier one meanwhile, so a backdrop never flashes empty).
 * A picture the web view already holds is handed back before the next paint.
 */
export function useLoadedPicture(url: string | null | undefined): HTMLImageElement | null {
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  useLayoutEffect(() => {
    if (!url) return undefined;
    const load = preloadImage(url);
    if (load.cached) setPicture(load.cached);
    else
      void load.promise.then((image) => {
        if (image) setPicture(image);
      });
    return () => load.cancel();
  }, [url]);
  return picture;
}
