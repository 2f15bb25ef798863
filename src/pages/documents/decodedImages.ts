// Page images of a reader decoded ahead of time. A page turn then moves an element whose picture
// is already decoded into the sheet instead of changing an `src`, so the web view has nothing to
// fetch or decode between the key press and the next frame.

export type DecodedImageState = 'loading' | 'ready' | 'error';

/** One picture: its element (created once per URL), and whether it is ready to be shown. */
export class DecodedImage {
  readonly image: HTMLImageElement;
  private currentState: DecodedImageState = 'loading';
  private readonly listeners = new Set<() => void>();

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

  readonly getState = (): DecodedImageState => this.currentState;

  /** Forgets the listeners; a picture no longer on screen lets go of its data. */
  release(): void {
    this.listeners.clear();
    if (this.currentState === 'loading') this.currentState = 'error';
    if (!this.image.isConnected) this.image.removeAttribute('src');
  }

  private settle(state: DecodedImageState): void {
    if (this.currentState !== 'loading') return;
    this.currentState = state;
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
