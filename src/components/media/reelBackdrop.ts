// The reel player's backdrop: its cover, blurred, dimmed and a little desaturated, across the
// whole window. A CSS blur filter on a window-sized picture is redrawn in full on every repaint
// beneath it (each video frame, each turn of the spinner) when the web view paints in software.
// Instead the cover is drawn once into a canvas a few dozen pixels wide, which the stylesheet
// stretches over the window: shrinking averages the picture, and the smooth enlargement blurs it.

/** Canvas width: one canvas pixel spans about 100 window pixels, close to a CSS blur of 40 px. */
export const REEL_BACKDROP_WIDTH = 20;
/** How the backdrop is toned: what remains of the light and how far the colours move to grey. */
export interface BackdropTone {
  /** CSS `brightness(b)`. */
  brightness: number;
  /** 1 − CSS `saturate(s)`. */
  desaturation: number;
}

/** The reel player's tone (CSS `brightness(0.4) saturate(0.8)`). */
export const REEL_BACKDROP_TONE: BackdropTone = Object.freeze({ brightness: 0.4, desaturation: 0.2 });

export interface CoverCrop {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
}

/** The source rectangle of a picture that covers a box of the given aspect (`object-fit: cover`). */
export function coverCrop(imageWidth: number, imageHeight: number, boxAspect: number): CoverCrop {
  const imageAspect = imageWidth / imageHeight;
  if (imageAspect > boxAspect) {
    const sw = imageHeight * boxAspect;
    return { sx: (imageWidth - sw) / 2, sy: 0, sw, sh: imageHeight };
  }
  const sh = imageWidth / boxAspect;
  return { sx: 0, sy: (imageHeight - sh) / 2, sw: imageWidth, sh };
}

/** The canvas size for a box of the given aspect: fixed width, at least one pixel high. */
export function backdropCanvasSize(boxAspect: number): { width: number; height: number } {
  const aspect = Number.isFinite(boxAspect) && boxAspect > 0 ? boxAspect : 16 / 9;
  return { width: REEL_BACKDROP_WIDTH, height: Math.max(1, Math.round(REEL_BACKDROP_WIDTH / aspect)) };
}

/**
 * Draws `image` into `canvas` as the backdrop of a box of `boxAspect` (width / height). Returns
 * whether it drew (no 2-D context or an empty picture draws nothing).
 */
export function drawReelBackdrop(canvas: HTMLCanvasElement, image: HTMLImageElement, boxAspect: number, tone: BackdropTone = REEL_BACKDROP_TONE): boolean {
  if (!(image.naturalWidth > 0 && image.naturalHeight > 0)) return false;
  const { width, height } = backdropCanvasSize(boxAspect);
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) return false;
  const { sx, sy, sw, sh } = coverCrop(image.naturalWidth, image.naturalHeight, width / height);
  // Shrinking in two steps averages the picture instead of sampling a few of its pixels.
  const half = document.createElement('canvas');
  half.width = width * 4;
  half.height = height * 4;
  const halfContext = half.getContext('2d');
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  if (halfContext) {
    halfContext.imageSmoothingEnabled = true;
    halfContext.imageSmoothingQuality = 'high';
    halfContext.drawImage(image, sx, sy, sw, sh, 0, 0, half.width, half.height);
    context.drawImage(half, 0, 0, width, height);
  } else {
    context.drawImage(image, sx, sy, sw, sh, 0, 0, width, height);
  }
  context.globalCompositeOperation = 'saturation';
  context.globalAlpha = tone.desaturation;
  context.fillStyle = '#808080';
  context.fillRect(0, 0, width, height);
  context.globalCompositeOperation = 'source-over';
  context.globalAlpha = 1 - tone.brightness;
  context.fillStyle = '#000';
  context.fillRect(0, 0, width, height);
  context.globalAlpha = 1;
  return true;
}
