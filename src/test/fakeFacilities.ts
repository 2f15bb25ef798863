// In-memory stand-ins for the host facilities, speaking the bridge protocol of the real host:
// the HTTP bridge (send/cancel plus the streamed body URL) and the key-value store.

type Args = Record<string, unknown> | undefined;
type FacilityImplementation = (operation: string, args: Args, attachment?: string | Uint8Array) => Promise<unknown>;

/** Routes facility calls by name; an unlisted facility is refused the way the host refuses it. */
export function routeFacilities(facilities: Record<string, FacilityImplementation>) {
  return async (name: string, operation: string, args?: Record<string, unknown>, attachment?: string | Uint8Array): Promise<unknown> => {
    const facility = facilities[name];
    if (!facility) throw new Error(`unknown facility operation ${name}.${operation}`);
    return facility(operation, args, attachment);
  };
}

const encoder = new TextEncoder();

export interface FakeHttpReply {
  status?: number;
  statusText?: string;
  /** Final URL after redirects; the requested URL unless given. */
  url?: string;
  headers?: Array<[string, string]>;
  /** Body chunks, one per read. */
  chunks?: Array<string | Uint8Array>;
  /** Keep the body open after the last chunk until it is cancelled. */
  endless?: boolean;
  /** The head arrives only once this settles. */
  until?: Promise<unknown>;
  /** Fail the request with this host text. */
  failure?: string;
}

export interface SentRequest {
  method: string;
  url: string;
  headers: Array<[string, string]>;
  body: string | null;
  bodyBase64?: string;
  redirect?: RequestRedirect;
}

/** The HTTP bridge: answers `send` from `respond` and serves bodies at "/__host/http/body/<id>". */
export class FakeHttpBridge {
  readonly sent: SentRequest[] = [];
  readonly cancelled: string[] = [];
  readonly bodyUrls: string[] = [];
  readonly bodiesStopped: string[] = [];
  /** Chunks handed out per request id. */
  readonly chunksRead = new Map<string, number>();
  private readonly replies = new Map<string, FakeHttpReply>();
  private counter = 0;

  constructor(private readonly respond: (request: SentRequest) => FakeHttpReply = () => ({})) {}

  /** Reads through the host's body reader: the request id and the `received` count of each. */
  readonly bodyReads: Array<[string, number]> = [];
  private readonly pieces = new Map<string, { chunks: Uint8Array[]; endless: boolean; cancel?: () => void }>();

  readonly facility: FacilityImplementation = async (operation, args) => {
    if (operation === 'cancel') {
      this.cancelled.push(String(args?.id));
      this.pieces.get(String(args?.id))?.cancel?.();
      return null;
    }
    if (operation !== 'send') throw new Error(`unknown facility operation http.${operation}`);
    const request = args as unknown as SentRequest;
    this.sent.push(request);
    const reply = this.respond(request);
    if (reply.until) await reply.until;
    if (reply.failure) throw new Error(reply.failure);
    const id = `id-${++this.counter}`;
    this.replies.set(id, reply);
    return {
      id,
      status: reply.status ?? 200,
      statusText: reply.statusText ?? 'OK',
      url: reply.url ?? request.url,
      headers: reply.headers ?? [],
    };
  };

  /** The host's body reader: one chunk per read, null at the end; an endless body fails once cancelled. */
  readonly readHttpBody = async (id: string, received: number): Promise<Uint8Array | null> => {
    this.bodyReads.push([id, received]);
    let state = this.pieces.get(id);
    if (!state) {
      const reply = this.replies.get(id);
      if (!reply) throw new Error('HTTP response body unavailable');
      this.replies.delete(id);
      const chunks = (reply.chunks ?? []).map((chunk) => (typeof chunk === 'string' ? encoder.encode(chunk) : chunk));
      state = { chunks, endless: reply.endless === true };
      this.pieces.set(id, state);
    }
    const next = state.chunks.shift();
    if (next !== undefined) return next;
    if (!state.endless) return null;
    const waiting = state;
    return new Promise((_resolve, reject) => (waiting.cancel = () => reject(new Error('HTTP request cancelled'))));
  };

  /** The page's own fetch, as far as the body URLs are concerned. */
  readonly fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    this.bodyUrls.push(url);
    const id = /\/__host\/http\/body\/([^/?#]+)$/.exec(url)?.[1];
    const reply = id === undefined ? undefined : this.replies.get(decodeURIComponent(id));
    if (id === undefined || !reply) return new Response(null, { status: 404 });
    this.replies.delete(id);
    const chunks = (reply.chunks ?? []).map((chunk) => (typeof chunk === 'string' ? encoder.encode(chunk) : chunk));
    const signal = init?.signal ?? null;
    let index = 0;
    let stopped = false;
    const stop = () => {
      if (stopped) return;
      stopped = true;
      this.bodiesStopped.push(id);
    };
    const body = new ReadableStream<Uint8Array>(
      {
        start: (controller) => {
          signal?.addEventListener('abort', () => {
            stop();
            controller.error(signal.reason);
          });
        },
        pull: (controller) => {
          if (stopped) return undefined;
          const chunk = chunks[index];
          if (chunk !== undefined) {
            index += 1;
            this.chunksRead.set(id, index);
            controller.enqueue(chunk);
            return undefined;
          }
          if (!reply.endless) {
            controller.close();
            return undefined;
          }
          return new Promise<void>(() => {});
        },
        cancel: () => stop(),
      },
      { highWaterMark: 0 },
    );
    return new Response(body, { status: 200 });
  };
}

/**
 * The key-value store facility: stores by file name, loaded from "files" (their saved JSON text)
 * and written back only by `save`.
 */
export class FakeHostStore {
  readonly log: string[] = [];
  /** Operation name → host failure text for that operation. */
  readonly failures = new Map<string, string>();
  private readonly loaded = new Map<string, { data: Map<string, unknown>; defaults: Record<string, unknown> }>();

  constructor(readonly files: Map<string, string> = new Map()) {}

  /** The same files as seen by a freshly started host. */
  restart(): FakeHostStore {
    return new FakeHostStore(new Map(this.files));
  }

  readonly facility: FacilityImplementation = async (operation, args, attachment) => {
    const failure = this.failures.get(operation);
    if (failure !== undefined) throw new Error(failure);
    const path = String(args?.path);
    if (operation === 'load') {
      this.log.push(`load ${path} ${JSON.stringify({ defaults: args?.defaults, autoSave: args?.autoSave })}`);
      if (!this.loaded.has(path)) {
        const defaults = (args?.defaults as Record<string, unknown> | undefined) ?? {};
        const saved = this.files.get(path);
        const data = new Map(Object.entries(saved === undefined ? defaults : (JSON.parse(saved) as Record<string, unknown>)));
        this.loaded.set(path, { data, defaults });
      }
      return { path };
    }
    const store = this.loaded.get(path);
    if (!store) throw new Error(`store ${path} is not loaded`);
    const key = String(args?.key);
    switch (operation) {
      case 'get':
        return store.data.has(key) ? { exists: true, value: store.data.get(key) } : { exists: false, value: null };
      case 'set':
        this.log.push(`set ${key}`);
        store.data.set(key, args?.value);
        return null;
      case 'get-text': {
        const value = store.data.get(key);
        return typeof value === 'string' ? value : null;
      }
      case 'set-text': {
        if (attachment === undefined) throw new Error('store.set-text needs the text beside its arguments');
        // Bytes (through the web process extension) are kept as the text they are the UTF-8 form of.
        let text: string;
        try {
          text = typeof attachment === 'string' ? attachment : new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(attachment);
        } catch {
          throw new Error('无法写入存储：内容不是有效的 UTF-8 文本');
        }
        this.log.push(`set-text ${key}${typeof attachment === 'string' ? '' : ' (bytes)'}`);
        store.data.set(key, text);
        if (args?.save === true) {
          this.log.push(`save ${path}`);
          this.files.set(path, JSON.stringify(Object.fromEntries(store.data)));
        }
        return null;
      }
      case 'delete':
        this.log.push(`delete ${key}`);
        return store.data.delete(key);
      case 'save':
        this.log.push(`save ${path}`);
        this.files.set(path, JSON.stringify(Object.fromEntries(store.data)));
        return null;
      default:
        throw new Error(`unknown facility operation store.${operation}`);
    }
  };
}
