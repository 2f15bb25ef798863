// The one module that talks to the desktop host.
//
// Inside the host, a script injected into the top frame before any page script runs defines a
// frozen global `__NIVRA_HOST__` with three calls: named commands, named events and facility
// calls. In a plain browser, in frames and under test there is no such global: the UI then runs
// as a browser preview, commands reject and no host event ever arrives.

import { decodeStrictUtf8 } from './strictUtf8';

/** The shape of the global the host injects. */
interface NivraHostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /**
   * `attachment`: a large text carried beside the arguments, outside their JSON text; for
   * "set-text" through the web process extension also the text's UTF-8 bytes.
   */
  facility(name: string, operation: string, args?: Record<string, unknown>, attachment?: string | Uint8Array): Promise<unknown>;
  /** "shared-memory" when stored texts come through the web process extension, which also parses them. */
  readonly storeText?: string;
  /** Offered when bodies of the HTTP bridge come in large pieces (see `hostHttp.bodyReader`). */
  readHttpBody?(id: string, received: number): Promise<Uint8Array | null>;
  /** Offered by the web process extension: the value of the JSON text whose UTF-8 form is `bytes`. */
  parseJsonBytes?(bytes: Uint8Array): Promise<unknown>;
}

/** Raised when a host call is made while the page does not run inside the desktop host. */
export class HostUnavailableError extends Error {
  override readonly name = 'HostUnavailableError';

  constructor(what: string) {
    super(`当前页面未在 NIVRA 桌面客户端中运行，无法使用桌面功能：${what}`);
  }
}

function hostBridge(): NivraHostBridge | null {
  const candidate: unknown = (globalThis as { __NIVRA_HOST__?: unknown }).__NIVRA_HOST__;
  if (typeof candidate !== 'object' || candidate === null) return null;
  const bridge = candidate as Partial<Record<keyof NivraHostBridge, unknown>>;
  if (typeof bridge.invoke !== 'function' || typeof bridge.listen !== 'function' || typeof bridge.facility !== 'function') {
    return null;
  }
  return candidate as NivraHostBridge;
}

/** True when the page runs inside the desktop host (its command bridge is present). */
export function isHostRuntime(): boolean {
  return hostBridge() !== null;
}

/** The host fails a call with one text; keep that text as the error message. */
function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string' && reason !== '') return new Error(reason);
  return new Error('桌面客户端返回了无法识别的错误', { cause: reason });
}

/**
 * Invokes a host command by name with one object of camelCase arguments. Resolves with the
 * command's JSON result; rejects with an Error whose message is the host's failure text, or with
 * `HostUnavailableError` outside the host.
 */
export async function invokeHostCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new HostUnavailableError(name);
  try {
    return (await (args === undefined ? bridge.invoke(name) : bridge.invoke(name, args))) as T;
  } catch (reason) {
    throw asError(reason);
  }
}

/**
 * Calls an operation of a host facility (HTTP bridge, key-value store, URL opener, window, …).
 * Results and failures as for commands. `attachment` carries a large text beside the arguments
 * (outside their JSON text), or for "store.set-text" through the extension the text's UTF-8
 * bytes; operations that answer with a large text resolve with it unparsed.
 */
export async function callHostFacility<T = unknown>(
  facility: string,
  operation: string,
  args?: Record<string, unknown>,
  attachment?: string | Uint8Array,
): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new HostUnavailableError(`${facility}.${operation}`);
  try {
    if (attachment !== undefined) return (await bridge.facility(facility, operation, args ?? {}, attachment)) as T;
    return (await (args === undefined ? bridge.facility(facility, operation) : bridge.facility(facility, operation, args))) as T;
  } catch (reason) {
    throw asError(reason);
  }
}

const LONE_SURROGATE = /[\uD800-\uDFFF]/u;

/** Raised for text that has no UTF-8 form (a lone surrogate), which the host cannot keep unchanged. */
export class HostTextError extends Error {
  override readonly name = 'HostTextError';

  constructor() {
    super('文本包含无效字符，无法保存');
  }
}

/** Refuses text with a lone surrogate, which has no UTF-8 form and would reach the host changed. */
function wellFormedText(text: string): string {
  const wellFormed = (text as { isWellFormed?: () => boolean }).isWellFormed?.() ?? !LONE_SURROGATE.test(text);
  if (!wellFormed) throw new HostTextError();
  return text;
}

/**
 * Subscribes to a host event. Returns the function that ends the subscription; calling it more
 * than once has no further effect. Outside the host nothing is ever delivered.
 */
export function listenHostEvent<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  const bridge = hostBridge();
  if (!bridge) return () => {};
  const unlisten = bridge.listen(name, (payload) => handler(payload as T));
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    unlisten();
  };
}

// ---------------------------------------------------------------------------------------------
// Typed facility calls. The rest of the UI reaches the host through these (mostly by way of the
// runtime adapter), never through the global itself.

/** A facility failure meaning the facility or the operation is not offered to this page at all. */
export function isHostFacilityMissing(error: unknown): boolean {
  if (error instanceof HostUnavailableError) return true;
  if (!(error instanceof Error)) return false;
  return (
    error.message.startsWith('unknown facility operation ') ||
    / facility is not available to this window$/.test(error.message)
  );
}

/** Raised when the host answers a facility call with something that does not have the agreed shape. */
export class HostProtocolError extends Error {
  override readonly name = 'HostProtocolError';

  constructor(what: string, answer: unknown) {
    super(`桌面客户端返回了无效的应答：${what}`, { cause: answer });
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isHeaderList(value: unknown): value is Array<[string, string]> {
  return (
    Array.isArray(value) &&
    value.every((pair) => Array.isArray(pair) && pair.length === 2 && typeof pair[0] === 'string' && typeof pair[1] === 'string')
  );
}

// HTTP bridge ----------------------------------------------------------------------------------

/** A request for the host's HTTP bridge. `body` travels as UTF-8 text; other bytes as Base64. */
export interface HostHttpRequest {
  method: string;
  url: string;
  headers: Array<[string, string]>;
  body: string | null;
  bodyBase64?: string;
  /** The page acknowledges consumed body bytes with `ack`; the host then never runs far ahead. */
  flowControl?: boolean;
  /** What the host does with a redirect answer: follow it, fail, or hand it back unfollowed. */
  redirect?: RequestRedirect;
}

/** The response head; the body is read from `hostHttpBodyUrl(id)`. `url` is the final URL. */
export interface HostHttpResponseHead {
  id: string;
  status: number;
  statusText: string;
  url: string;
  headers: Array<[string, string]>;
}

/** Where the page reads the body of a bridged response (same origin as the page, streamed). */
export function hostHttpBodyUrl(id: string): string {
  const path = `/__host/http/body/${encodeURIComponent(id)}`;
  const location = (globalThis as { location?: Location }).location;
  if (location && location.protocol === 'nivra:' && location.origin !== 'null' && location.origin !== '') {
    return `${location.origin}${path}`;
  }
  return path;
}

/** Sends a request through the host; resolves once the response head has arrived. */
async function hostHttpSend(request: HostHttpRequest): Promise<HostHttpResponseHead> {
  return responseHead(await callHostFacility<unknown>('http', 'send', { ...request }));
}

function responseHead(answer: unknown): HostHttpResponseHead {
  if (
    !isRecord(answer) ||
    typeof answer.id !== 'string' ||
    answer.id === '' ||
    typeof answer.status !== 'number' ||
    !Number.isInteger(answer.status) ||
    typeof answer.statusText !== 'string' ||
    typeof answer.url !== 'string' ||
    !isHeaderList(answer.headers)
  ) {
    throw new HostProtocolError('http.send', answer);
  }
  return { id: answer.id, status: answer.status, statusText: answer.statusText, url: answer.url, headers: answer.headers };
}

/** Cancels a bridged request, before or after its head arrived; also stops its body. */
async function hostHttpCancel(id: string): Promise<void> {
  await callHostFacility('http', 'cancel', { id });
}

/** Tells the host how many body bytes the page has consumed in all (flow-controlled requests). */
async function hostHttpAck(id: string, received: number): Promise<void> {
  await callHostFacility('http', 'ack', { id, received });
}

/**
 * Reads the body of a bridged response piece by piece: `read(id, received)` resolves with the next
 * piece (all the host has, up to a few MiB; a small piece as soon as it arrives), or null at the
 * end of the body; `received` is how many body bytes the page has taken in all (it acknowledges
 * them). Null where the host does not offer it: the body is then read from `bodyUrl(id)`.
 */
export type HostHttpBodyReader = (id: string, received: number) => Promise<Uint8Array | null>;

function hostHttpBodyReader(): HostHttpBodyReader | null {
  const bridge = hostBridge();
  if (!bridge || typeof bridge.readHttpBody !== 'function') return null;
  const read = bridge.readHttpBody.bind(bridge);
  return async (id, received) => {
    let piece: unknown;
    try {
      piece = await read(id, received);
    } catch (reason) {
      throw asError(reason);
    }
    // Checked by its tag, which holds across realms (a test's engine may have two).
    if (piece !== null && Object.prototype.toString.call(piece) !== '[object Uint8Array]') {
      throw new HostProtocolError('http.read-body', piece);
    }
    return piece as Uint8Array | null;
  };
}

export const hostHttp = Object.freeze({
  send: hostHttpSend,
  cancel: hostHttpCancel,
  ack: hostHttpAck,
  bodyUrl: hostHttpBodyUrl,
  bodyReader: hostHttpBodyReader,
});

// JSON bytes ------------------------------------------------------------------------------------

/**
 * Parses the JSON text whose strict UTF-8 form is `bytes` (no byte order mark is skipped) into
 * the value it describes, as `JSON.parse` of that text would; rejects bytes that are not strict
 * UTF-8 or not JSON. Done by the web process extension, which never makes the text a string of
 * the page. Null where the host does not offer it.
 */
export type HostJsonBytesParser = (bytes: Uint8Array) => Promise<unknown>;

function hostJsonBytesParser(): HostJsonBytesParser | null {
  const bridge = hostBridge();
  if (!bridge || typeof bridge.parseJsonBytes !== 'function') return null;
  const parse = bridge.parseJsonBytes.bind(bridge);
  return async (bytes) => {
    try {
      return await parse(bytes);
    } catch (reason) {
      throw asError(reason);
    }
  };
}

export const hostJson = Object.freeze({ bytesParser: hostJsonBytesParser });

// Key-value store ------------------------------------------------------------------------------

export interface HostStoreLoadOptions {
  /** Content of a store whose file does not exist yet. */
  defaults?: Record<string, unknown>;
  /** false: save only on `save`; true: 100 ms after the last change; a number: that debounce. */
  autoSave?: boolean | number;
}

async function storeCall<T>(operation: string, args: Record<string, unknown>): Promise<T> {
  return callHostFacility<T>('store', operation, args);
}

function expectBoolean(operation: string, answer: unknown): boolean {
  if (typeof answer !== 'boolean') throw new HostProtocolError(`store.${operation}`, answer);
  return answer;
}

export const hostStore = Object.freeze({
  /** Loads (or re-uses) the store file `path`, a plain file name in the application's data folder. */
  async load(path: string, options: HostStoreLoadOptions = {}): Promise<void> {
    const args: Record<string, unknown> = { path };
    if (options.defaults !== undefined) args.defaults = options.defaults;
    if (options.autoSave !== undefined) args.autoSave = options.autoSave;
    await storeCall('load', args);
  },
  async get(path: string, key: string): Promise<{ exists: boolean; value: unknown }> {
    const answer = await storeCall<unknown>('get', { path, key });
    if (!isRecord(answer) || typeof answer.exists !== 'boolean') throw new HostProtocolError('store.get', answer);
    return { exists: answer.exists, value: answer.exists ? answer.value : undefined };
  },
  async set(path: string, key: string, value: unknown): Promise<void> {
    await storeCall('set', { path, key, value });
  },
  /**
   * The text value of `key`, handed over as a string (no JSON escaping in the host, no JSON
   * parsing here); null when the key is missing or its value is not text.
   */
  async getText(path: string, key: string): Promise<string | null> {
    const answer = await storeCall<unknown>('get-text', { path, key });
    if (answer !== null && typeof answer !== 'string') throw new HostProtocolError('store.get-text', answer);
    return answer;
  },
  /**
   * The value the JSON text of `key` describes, or null when the key is missing or its value is
   * not text; rejects when the text is not JSON. Where the host offers it, the text is parsed in
   * the web process straight from the shared memory it arrives in, so the page never holds a
   * string of it (for a 40 MiB text that string costs about as much time as parsing it, and its
   * memory stays until the engine's next full collection); elsewhere the text is read and parsed.
   */
  async getJson(path: string, key: string): Promise<{ value: unknown } | null> {
    if (hostBridge()?.storeText === 'shared-memory') {
      const answer = await storeCall<unknown>('get-json', { path, key });
      return answer === undefined ? null : { value: answer };
    }
    const text = await hostStore.getText(path, key);
    return text === null ? null : { value: JSON.parse(text) as unknown };
  },
  /**
   * Sets `key` to the text `value`, carried beside the arguments (never inside their JSON text);
   * with `save` the store file is written (atomically) before the call resolves, in the same step.
   */
  async setText(path: string, key: string, value: string, options: { save?: boolean } = {}): Promise<void> {
    await callHostFacility('store', 'set-text', { path, key, save: options.save === true }, wellFormedText(value));
  },
  /**
   * Sets `key` to the text whose UTF-8 form is `bytes`, as `setText` of that text would. Where the
   * host offers it the bytes go to the host as they are (it refuses bytes that are not strict
   * UTF-8, as it refuses such text), so a page holding a download never makes its text;
   * elsewhere they are decoded here (strictly) and written as text.
   */
  async setUtf8(path: string, key: string, bytes: Uint8Array, options: { save?: boolean } = {}): Promise<void> {
    const args = { path, key, save: options.save === true };
    if (hostBridge()?.storeText === 'shared-memory') {
      await callHostFacility('store', 'set-text', args, bytes);
      return;
    }
    await callHostFacility('store', 'set-text', args, decodeStrictUtf8(bytes));
  },
  async has(path: string, key: string): Promise<boolean> {
    return expectBoolean('has', await storeCall('has', { path, key }));
  },
  /** Resolves with whether the key existed. */
  async delete(path: string, key: string): Promise<boolean> {
    return expectBoolean('delete', await storeCall('delete', { path, key }));
  },
  async clear(path: string): Promise<void> {
    await storeCall('clear', { path });
  },
  /** Back to the defaults the store was loaded with. */
  async reset(path: string): Promise<void> {
    await storeCall('reset', { path });
  },
  async keys(path: string): Promise<string[]> {
    const answer = await storeCall<unknown>('keys', { path });
    if (!Array.isArray(answer) || !answer.every((key) => typeof key === 'string')) throw new HostProtocolError('store.keys', answer);
    return answer as string[];
  },
  async values(path: string): Promise<unknown[]> {
    const answer = await storeCall<unknown>('values', { path });
    if (!Array.isArray(answer)) throw new HostProtocolError('store.values', answer);
    return answer;
  },
  async entries(path: string): Promise<Array<[string, unknown]>> {
    const answer = await storeCall<unknown>('entries', { path });
    if (!Array.isArray(answer) || !answer.every((entry) => Array.isArray(entry) && entry.length === 2 && typeof entry[0] === 'string')) {
      throw new HostProtocolError('store.entries', answer);
    }
    return answer as Array<[string, unknown]>;
  },
  async length(path: string): Promise<number> {
    const answer = await storeCall<unknown>('length', { path });
    if (typeof answer !== 'number' || !Number.isInteger(answer) || answer < 0) throw new HostProtocolError('store.length', answer);
    return answer;
  },
  /** Re-reads the file. */
  async reload(path: string): Promise<void> {
    await storeCall('reload', { path });
  },
  /** Writes the file now (temporary file, flush, rename). */
  async save(path: string): Promise<void> {
    await storeCall('save', { path });
  },
  /** Whether the store `path` is loaded in this process. */
  async isLoaded(path: string): Promise<boolean> {
    const answer = await storeCall<unknown>('get-store', { path });
    if (answer !== null && !isRecord(answer)) throw new HostProtocolError('store.get-store', answer);
    return answer !== null;
  },
});

// URL opener -----------------------------------------------------------------------------------

export const hostOpener = Object.freeze({
  /** Opens an http or https URL of the opener allow-list in the system's default handler. */
  async openUrl(url: string): Promise<void> {
    await callHostFacility('opener', 'open-url', { url });
  },
});

// Window and web view ----------------------------------------------------------------------------

export interface HostSize {
  width: number;
  height: number;
}

export interface HostPosition {
  x: number;
  y: number;
}

export interface HostMonitor {
  name: string | null;
  position: HostPosition;
  size: HostSize;
  scaleFactor: number;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function asSize(what: string, answer: unknown): HostSize {
  if (!isRecord(answer) || !isFiniteNumber(answer.width) || !isFiniteNumber(answer.height)) throw new HostProtocolError(what, answer);
  return { width: answer.width, height: answer.height };
}

function asPosition(what: string, answer: unknown): HostPosition {
  if (!isRecord(answer) || !isFiniteNumber(answer.x) || !isFiniteNumber(answer.y)) throw new HostProtocolError(what, answer);
  return { x: answer.x, y: answer.y };
}

function asMonitor(what: string, answer: unknown): HostMonitor {
  if (!isRecord(answer) || !isFiniteNumber(answer.scaleFactor)) throw new HostProtocolError(what, answer);
  return {
    name: typeof answer.name === 'string' ? answer.name : null,
    position: asPosition(what, answer.position),
    size: asSize(what, answer.size),
    scaleFactor: answer.scaleFactor,
  };
}

async function windowCall(operation: string, args?: Record<string, unknown>): Promise<unknown> {
  return callHostFacility('window', operation, args);
}

async function windowFlag(operation: string): Promise<boolean> {
  const answer = await windowCall(operation);
  if (typeof answer !== 'boolean') throw new HostProtocolError(`window.${operation}`, answer);
  return answer;
}

async function windowSize(operation: string): Promise<HostSize> {
  return asSize(`window.${operation}`, await windowCall(operation));
}

async function windowPosition(operation: string): Promise<HostPosition> {
  return asPosition(`window.${operation}`, await windowCall(operation));
}

async function windowMonitor(operation: string): Promise<HostMonitor | null> {
  const answer = await windowCall(operation);
  return answer === null ? null : asMonitor(`window.${operation}`, answer);
}

/** The calling window: read-only queries and the few actions the page may take. */
export const hostWindow = Object.freeze({
  innerSize: () => windowSize('inner-size'),
  outerSize: () => windowSize('outer-size'),
  innerPosition: () => windowPosition('inner-position'),
  outerPosition: () => windowPosition('outer-position'),
  async scaleFactor(): Promise<number> {
    const answer = await windowCall('scale-factor');
    if (!isFiniteNumber(answer) || answer <= 0) throw new HostProtocolError('window.scale-factor', answer);
    return answer;
  },
  isMaximized: () => windowFlag('is-maximized'),
  isMinimized: () => windowFlag('is-minimized'),
  isFullscreen: () => windowFlag('is-fullscreen'),
  isFocused: () => windowFlag('is-focused'),
  isVisible: () => windowFlag('is-visible'),
  isDecorated: () => windowFlag('is-decorated'),
  isResizable: () => windowFlag('is-resizable'),
  async title(): Promise<string> {
    const answer = await windowCall('title');
    if (typeof answer !== 'string') throw new HostProtocolError('window.title', answer);
    return answer;
  },
  async theme(): Promise<'light' | 'dark'> {
    const answer = await windowCall('theme');
    if (answer !== 'light' && answer !== 'dark') throw new HostProtocolError('window.theme', answer);
    return answer;
  },
  currentMonitor: () => windowMonitor('current-monitor'),
  primaryMonitor: () => windowMonitor('primary-monitor'),
  async availableMonitors(): Promise<HostMonitor[]> {
    const answer = await windowCall('available-monitors');
    if (!Array.isArray(answer)) throw new HostProtocolError('window.available-monitors', answer);
    return answer.map((monitor) => asMonitor('window.available-monitors', monitor));
  },
  cursorPosition: () => windowPosition('cursor-position'),
  webviewSize: () => windowSize('webview-size'),
  webviewPosition: () => windowPosition('webview-position'),
  async minimize(): Promise<void> {
    await windowCall('minimize');
  },
  async toggleMaximize(): Promise<void> {
    await windowCall('toggle-maximize');
  },
  async close(): Promise<void> {
    await windowCall('close');
  },
  async setFullscreen(fullscreen: boolean): Promise<void> {
    await windowCall('set-fullscreen', { fullscreen });
  },
  async startDragging(): Promise<void> {
    await windowCall('start-dragging');
  },
});

/** Events the host sends to the calling window, with their payloads. */
export interface HostWindowEvents {
  'nivra://window/resized': HostSize;
  'nivra://window/focus-changed': boolean;
  'nivra://window/scale-factor-changed': number;
  'nivra://window/maximized-changed': boolean;
  'nivra://window/fullscreen-changed': boolean;
}

/** Subscribes to an event of the calling window; returns the function that ends the subscription. */
export function listenHostWindowEvent<E extends keyof HostWindowEvents>(
  event: E,
  handler: (payload: HostWindowEvents[E]) => void,
): () => void {
  return listenHostEvent<HostWindowEvents[E]>(event, handler);
}

// Application and process ------------------------------------------------------------------------

export const hostApp = Object.freeze({
  /** The application's version text. */
  async version(): Promise<string> {
    const answer = await callHostFacility<unknown>('app', 'version');
    if (typeof answer !== 'string' || answer === '') throw new HostProtocolError('app.version', answer);
    return answer;
  },
});

export const hostProcess = Object.freeze({
  /** Restarts the application. Never resolves on success: the process is replaced. */
  async restart(): Promise<never> {
    await callHostFacility('process', 'restart');
    // The host answers only when the restart failed to happen; treat a plain answer the same.
    throw new Error('无法重新启动应用：桌面客户端没有执行重启');
  },
});
