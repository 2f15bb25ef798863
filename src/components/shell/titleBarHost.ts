// What the custom title bar needs from the desktop host: the main window's state and actions,
// the snap-layout and system-menu commands, and the events that report the window's state.
// Everything goes through the host bridge module; the title bar never touches the bridge itself.

import { hostWindow, invokeHostCommand, isHostRuntime, HostUnavailableError, listenHostEvent, listenHostWindowEvent } from '../../services/hostBridge';

export const SET_SNAP_RECT_COMMAND = 'windows_titlebar_set_snap_rect';
export const CLEAR_SNAP_RECT_COMMAND = 'windows_titlebar_clear_snap_rect';
export const SHOW_SYSTEM_MENU_COMMAND = 'windows_titlebar_show_system_menu';

/** The pointer rests on (true) or left (false) the host's invisible maximize-button stand-in. */
export const MAXIMIZE_HOVER_EVENT = 'nivra://windows-titlebar/maximize-hover';
/** A click on that stand-in toggled maximize; the payload is the new maximized state. */
export const MAXIMIZED_CHANGE_EVENT = 'nivra://windows-titlebar/maximized-change';

/** A rectangle in physical pixels of the web view. */
export interface PhysicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PhysicalPoint {
  x: number;
  y: number;
}

/** The window the title bar belongs to. */
export interface TitleBarWindow {
  isMaximized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  isFullscreen(): Promise<boolean>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  onResized(handler: () => void): () => void;
  onScaleFactorChanged(handler: () => void): () => void;
  onFocusChanged(handler: (focused: boolean) => void): () => void;
  onMaximizedChanged(handler: (maximized: boolean) => void): () => void;
  onFullscreenChanged(handler: (fullscreen: boolean) => void): () => void;
}

/** The host's window, command and event interfaces, once loaded. */
export interface TitleBarHost {
  currentWindow(): TitleBarWindow;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (payload: T) => void): () => void;
}

/** Calls `handler` only with boolean payloads; anything else is not a state the bar can show. */
function booleanHandler(handler: (value: boolean) => void): (payload: unknown) => void {
  return (payload) => {
    if (typeof payload === 'boolean') handler(payload);
  };
}

const hostTitleBarWindow: TitleBarWindow = Object.freeze({
  isMaximized: () => hostWindow.isMaximized(),
  isFocused: () => hostWindow.isFocused(),
  isFullscreen: () => hostWindow.isFullscreen(),
  minimize: () => hostWindow.minimize(),
  toggleMaximize: () => hostWindow.toggleMaximize(),
  close: () => hostWindow.close(),
  onResized: (handler: () => void) => listenHostWindowEvent('nivra://window/resized', () => handler()),
  onScaleFactorChanged: (handler: () => void) => listenHostWindowEvent('nivra://window/scale-factor-changed', () => handler()),
  onFocusChanged: (handler: (focused: boolean) => void) => listenHostWindowEvent('nivra://window/focus-changed', booleanHandler(handler)),
  onMaximizedChanged: (handler: (maximized: boolean) => void) =>
    listenHostWindowEvent('nivra://window/maximized-changed', booleanHandler(handler)),
  onFullscreenChanged: (handler: (fullscreen: boolean) => void) =>
    listenHostWindowEvent('nivra://window/fullscreen-changed', booleanHandler(handler)),
});

/** The current window, for the caption buttons when the set-up has not provided it. */
export function currentTitleBarWindow(): TitleBarWindow {
  return hostTitleBarWindow;
}

const titleBarHost: TitleBarHost = Object.freeze({
  currentWindow: currentTitleBarWindow,
  invoke: (command: string, args?: Record<string, unknown>) => invokeHostCommand(command, args),
  listen: <T>(event: string, handler: (payload: T) => void) => listenHostEvent<T>(event, handler),
});

/** Resolves with the host's interfaces; rejects when the page does not run inside the host. */
export async function loadTitleBarHost(): Promise<TitleBarHost> {
  if (!isHostRuntime()) throw new HostUnavailableError('window');
  return titleBarHost;
}

/**
 * The snap rectangle for a box in CSS pixels: scaled by the device pixel ratio and rounded
 * outwards (left and top down, right and bottom up), so the host's stand-in always covers the
 * whole button. Null for an empty box or a box that is not a finite number of pixels.
 */
export function physicalSnapRect(
  box: { left: number; top: number; right: number; bottom: number },
  devicePixelRatio: number,
): PhysicalRect | null {
  // a button with no area (hidden, collapsed) offers nothing to snap to
  if (!(box.right > box.left && box.bottom > box.top)) return null;
  const scale = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const left = Math.floor(box.left * scale);
  const top = Math.floor(box.top * scale);
  const right = Math.ceil(box.right * scale);
  const bottom = Math.ceil(box.bottom * scale);
  if (![left, top, right, bottom].every(Number.isFinite)) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** A client point in physical pixels (client coordinate × device pixel ratio, rounded). */
export function physicalPoint(clientX: number, clientY: number, devicePixelRatio: number): PhysicalPoint {
  const scale = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return { x: Math.round(clientX * scale), y: Math.round(clientY * scale) };
}
