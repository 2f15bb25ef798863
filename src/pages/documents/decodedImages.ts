// Page images of a reader decoded ahead of time. A page turn then moves an element whose picture
// is already decoded into the sheet instead of changing an `src`, so the web view has nothing to
// fetch or decode between the key press and the next frame.

import type { SpreadHalf } from './pageGeometry';

export type DecodedImageState = 'loading' | 'ready' | 'error';

/** Which part of the picture a frame shows: all of it, or the left or right half of a spread. */
export type ImagePart = SpreadHalf | null;

/** A size in device pixels. */
export interface PixelSize {
  width: number;
  height: number;
}

/** One picture: its element (created once per URL), and whether it is ready to be shown. */
export class DecodedImage {
  readonly image: HTMLImageElement;
  private currentState: DecodedImageState = 'loading';
  private readonly listeners = new Set<() => void>();
  /** Canvases holding a part of the picture at the size it is shown at, one per part. */
  private readonly prepared = new Map<string, HTMLCanvasElement>();
  private version = 0;

  constructor(readonly url: string) {
    const image = new Image();
    image.decoding = 'async';
    this.image = image;
    const detach = () => {
      image.removeEventListener('load', onLoad);
      image.removeEventListener('error', onError);
    };
    const onLoad = () => {
      detach();
      // Some web views refuse to decode a picture that loaded well; it is shown all the same.
      Promise.resolve()
        .then(() => (typeof image.decode === 'function' ? image.decode() : undefined))
        .catch(() => {})
        .then(() => this.settle('ready'));
    };
    const onError = () => {
      detach();
      this.settle('error');
    };
    image.addEventListener('load', onLoad);
    image.addEventListener('error', onError);
    image.src = url;
  }

  get state(): DecodedImageState {
    return this.currentState;
  }

  /** Calls `listener` when the state changes; returns the way to stop. */
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Changes whenever the state changes or a part is prepared (a snapshot for React). */
  readonly getVersion = (): number => this.version;

  /** The canvas prepared for `part` at exactly `size`, if there is one. */
  preparedCanvas(part: ImagePart, size: PixelSize): HTMLCanvasElement | null {
    const canvas = this.prepared.get(String(part));
    return canvas && canvas.width === size.width && canvas.height === size.height ? canvas : null;
  }

  /**
   * Draws `part` of the decoded picture on a canvas of `size` device pixels, once. Painting that
   * canvas later is a plain copy, where painting the picture itself scales several million
   * pixels down on every repaint. False when the picture is not decoded or no 2D canvas exists.
   */
  prepare(part: ImagePart, size: PixelSize): boolean {
    if (this.preparedCanvas(part, size)) return true;
    const { image } = this;
    if (this.currentState !== 'ready' || !image.naturalWidth || !image.naturalHeight) return false;
    if (!(size.width > 0 && size.height > 0)) return false;
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    let context: CanvasRenderingContext2D | null = null;
    try {
      context = canvas.getContext('2d');
    } catch {
      context = null;
    }
    if (!context) return false;
    const sourceWidth = part ? image.naturalWidth / 2 : image.naturalWidth;
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, part === 'right' ? sourceWidth : 0, 0, sourceWidth, image.naturalHeight, 0, 0, size.width, size.height);
    this.prepared.set(String(part), canvas);
    this.changed();
    return true;
  }

  /** Forgets the listeners; a picture no longer on screen lets go of its data. */
  release(): void {
    this.listeners.clear();
    this.prepared.clear();
    if (this.currentState === 'loading') this.currentState = 'error';
    if (!this.image.isConnected) this.image.removeAttribute('src');
  }

  private settle(state: DecodedImageState): void {
    if (this.currentState !== 'loading') return;
    this.currentState = state;
    this.changed();
  }

  private changed(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The pictures of one reader by URL: created when first asked for, dropped by `keepOnly`. */
export class DecodedImageCache {
  private readonly entries = new Map<string, DecodedImage>();

  /** The picture for `url`, the same one for every call until it is dropped. */
  get(url: string): DecodedImage {
    let entry = this.entries.get(url);
    if (!entry) {
      entry = new DecodedImage(url);
      this.entries.set(url, entry);
    }
    return entry;
  }

  has(url: string): boolean {
    return this.entries.has(url);
  }

  /** Starts the wanted pictures and drops every other one. */
  keepOnly(urls: Iterable<string>): void {
    const wanted = new Set(urls);
    for (const [url, entry] of this.entries) {
      if (wanted.has(url)) continue;
      entry.release();
      this.entries.delete(url);
    }
    for (const url of wanted) this.get(url);
  }

  urls(): string[] {
    return [...this.entries.keys()];
  }
}
