// A picture blurred, dimmed and desaturated behind a stage, drawn once into a small canvas that
// the stylesheet stretches over the stage (see reelBackdrop.ts for why not a CSS blur filter).

import { useLayoutEffect, useRef, useState } from 'react';
import { drawReelBackdrop, REEL_BACKDROP_TONE, type BackdropTone } from '../../pages/caseVideos/reelBackdrop';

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
 * The picture at `url` once loaded (the earlier one meanwhile, so a backdrop never flashes empty).
 * A picture the web view already holds is handed back before the next paint.
 */
export function useLoadedPicture(url: string | null | undefined): HTMLImageElement | null {
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  useLayoutEffect(() => {
    if (!url) return undefined;
    const image = document.createElement('img');
    image.decoding = 'async';
    image.src = url;
    if (image.complete && image.naturalWidth > 0) {
      setPicture(image);
      return undefined;
    }
    image.onload = () => setPicture(image);
    return () => {
      image.onload = null;
    };
  }, [url]);
  return picture;
}
