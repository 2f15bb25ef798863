// The one module that talks to the desktop host.
//
// Inside the host, a script injected into the top frame before any page script runs defines a
// frozen global `__NIVRA_HOST__` with three calls: named commands, named events and facility
// calls. In a plain browser, in frames and under test there is no such global: the UI then runs
// as a browser preview, commands reject and no host event ever arrives.

/** The shape of the global the host injects. */
interface NivraHostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  facility(name: string, operation: string, args?: Record<string, unknown>): Promise<unknown>;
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
 * Results and failures as for commands.
 */
export async function callHostFacility<T = unknown>(
  facility: string,
  operation: string,
  args?: Record<string, unknown>,
): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new HostUnavailableError(`${facility}.${operation}`);
  try {
    return (await (args === undefined ? bridge.facility(facility, operation) : bridge.facility(facility, operation, args))) as T;
  } catch (reason) {
    throw asError(reason);
  }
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
