import { vi } from 'vitest';

type FacilityHandler = (name: string, operation: string, args?: Record<string, unknown>, attachment?: string | Uint8Array) => Promise<unknown>;

/** Installs a stand-in for the bridge the desktop host injects, with spies for every call. */
export function installFakeHost(
  overrides: {
    invoke?: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
    facility?: FacilityHandler;
    /** The host's body reader for bridged responses (offered only when given). */
    readHttpBody?: (id: string, received: number) => Promise<Uint8Array | null>;
    /** How stored texts travel ("shared-memory" as through the web process extension). */
    storeText?: string;
    /** The extension's parse of JSON bytes (offered only when given). */
    parseJsonBytes?: (bytes: Uint8Array) => Promise<unknown>;
  } = {},
) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const host = {
    invoke: vi.fn(overrides.invoke ?? (async () => null)),
    facility: vi.fn<FacilityHandler>(overrides.facility ?? (async () => null)),
    listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return vi.fn(() => {
        set.delete(handler);
      });
    }),
    /** Delivers an event the way the host does: to every current listener of that name. */
    emit(event: string, payload: unknown) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
  };
  Object.defineProperty(globalThis, '__NIVRA_HOST__', {
    value: Object.freeze({
      invoke: host.invoke,
      listen: host.listen,
      facility: host.facility,
      ...(overrides.readHttpBody ? { readHttpBody: overrides.readHttpBody } : {}),
      ...(overrides.storeText ? { storeText: overrides.storeText } : {}),
      ...(overrides.parseJsonBytes ? { parseJsonBytes: overrides.parseJsonBytes } : {}),
    }),
    configurable: true,
    writable: false,
  });
  return host;
}
