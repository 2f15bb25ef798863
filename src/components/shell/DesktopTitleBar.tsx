import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { DESKTOP_PLATFORM_ATTRIBUTE, type DesktopPlatform } from '../../app/desktopPlatform';
import { invokeHostCommand } from '../../services/hostBridge';
import {
  CLEAR_SNAP_RECT_COMMAND,
  currentTitleBarWindow,
  loadTitleBarHost,
  MAXIMIZE_HOVER_EVENT,
  MAXIMIZED_CHANGE_EVENT,
  physicalPoint,
  physicalSnapRect,
  SET_SNAP_RECT_COMMAND,
  SHOW_SYSTEM_MENU_COMMAND,
  type TitleBarHost,
  type TitleBarWindow,
} from './titleBarHost';
import '../../styles/shell.css';

/** Where the bar is shown: the login page, the signed-in frame, or the web-portal page. */
export type DesktopTitleBarScope = 'login' | 'shell' | 'browser';

/** Written on the document element while the window or an element of the page is fullscreen. */
export const DESKTOP_FULLSCREEN_ATTRIBUTE = 'data-desktop-fullscreen';

/** The attribute the host looks for to move the window when an element is dragged. */
const DRAG_REGION = { 'data-nivra-drag-region': '' } as const;

function documentPlatform(): DesktopPlatform | null {
  if (typeof document === 'undefined') return null;
  const platform = document.documentElement.getAttribute(DESKTOP_PLATFORM_ATTRIBUTE);
  return platform === 'windows' || platform === 'linux' || platform === 'macos' ? platform : null;
}

function documentHasFullscreenElement(): boolean {
  return typeof document !== 'undefined' && Boolean(document.fullscreenElement);
}

function devicePixelRatioNow(): number {
  return typeof window === 'undefined' ? 1 : window.devicePixelRatio;
}

/** Runs a host call whose failure the bar ignores; a call that throws instead of rejecting too. */
function bestEffort(call: () => Promise<unknown>): void {
  try {
    call().catch(() => {});
  } catch {
    // nothing to show: the keyboard and the taskbar still control the window
  }
}

async function readOr<T>(read: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await read();
  } catch {
    return fallback;
  }
}

/**
 * The custom title bar of the frameless main window.
 *
 * On Windows and Linux: a bar with a drag region and the minimize, maximize/restore and close
 * buttons, following the window's state from the host. On macOS only drag regions (the native
 * buttons stay). Outside the desktop host nothing.
 */
export function DesktopTitleBar({ scope }: { scope: DesktopTitleBarScope }) {
  const platform = documentPlatform();
  if (platform === 'macos') return <MacDragRegions scope={scope} />;
  if (platform === 'windows' || platform === 'linux') return <CaptionTitleBar scope={scope} />;
  return null;
}

function MacDragRegions({ scope }: { scope: DesktopTitleBarScope }) {
  if (scope === 'shell') {
    return (
      <div className="desktop-drag desktop-drag--macos desktop-drag--shell" data-scope={scope} aria-hidden="true">
        <div className="desktop-drag__sidebar" {...DRAG_REGION} />
        <div className="desktop-drag__strip" {...DRAG_REGION} />
      </div>
    );
  }
  return (
    <div className="desktop-drag desktop-drag--macos" data-scope={scope} aria-hidden="true">
      <div className="desktop-drag__full" {...DRAG_REGION} />
    </div>
  );
}

interface WindowStates {
  maximized: boolean;
  focused: boolean;
  fullscreen: boolean;
}

/** Reads the three states together; an unreadable state counts as not maximized, focused, not fullscreen. */
async function readWindowStates(window: TitleBarWindow): Promise<WindowStates> {
  const [maximized, focused, fullscreen] = await Promise.all([
    readOr(() => window.isMaximized(), false),
    readOr(() => window.isFocused(), true),
    readOr(() => window.isFullscreen(), false),
  ]);
  return { maximized, focused, fullscreen };
}

function CaptionTitleBar({ scope }: { scope: DesktopTitleBarScope }) {
  const [maximized, setMaximized] = useState(false);
  const [focused, setFocused] = useState(true);
  const [maximizeHovered, setMaximizeHovered] = useState(false);
  const [nativeFullscreen, setNativeFullscreen] = useState(false);
  const [documentFullscreen, setDocumentFullscreen] = useState(documentHasFullscreenElement);
  const fullscreen = nativeFullscreen || documentFullscreen;

  const barRef = useRef<HTMLDivElement>(null);
  const maximizeButtonRef = useRef<HTMLButtonElement>(null);
  const windowRef = useRef<TitleBarWindow | null>(null);
  const hostRef = useRef<TitleBarHost | null>(null);
  const fullscreenRef = useRef(fullscreen);
  const frameRef = useRef<number | null>(null);

  const updateSnapRect = useCallback(() => {
    frameRef.current = null;
    const host = hostRef.current;
    const button = maximizeButtonRef.current;
    if (!barRef.current || !button || !host || fullscreenRef.current) {
      if (host) bestEffort(() => host.invoke(CLEAR_SNAP_RECT_COMMAND));
      return;
    }
    const rect = physicalSnapRect(button.getBoundingClientRect(), devicePixelRatioNow());
    if (!rect) return;
    bestEffort(() => host.invoke(SET_SNAP_RECT_COMMAND, { rect }));
  }, []);

  // At most one update per frame; a newer request replaces the pending one.
  const scheduleSnapUpdate = useCallback(() => {
    if (frameRef.current !== null) window.cancelAnimationFrame(frameRef.current);
    frameRef.current = window.requestAnimationFrame(updateSnapRect);
  }, [updateSnapRect]);

  const applyStates = useCallback((states: WindowStates) => {
    setMaximized(states.maximized);
    setFocused(states.focused);
    setNativeFullscreen(states.fullscreen);
  }, []);

  useLayoutEffect(() => {
    fullscreenRef.current = fullscreen;
    const root = document.documentElement;
    if (fullscreen) root.setAttribute(DESKTOP_FULLSCREEN_ATTRIBUTE, 'true');
    else root.removeAttribute(DESKTOP_FULLSCREEN_ATTRIBUTE);
    scheduleSnapUpdate();
  }, [fullscreen, scheduleSnapUpdate]);

  useEffect(() => {
    let disposed = false;
    const unsubscribers: Array<() => void> = [];

    const onDocumentFullscreenChange = () => {
      setDocumentFullscreen(documentHasFullscreenElement());
      scheduleSnapUpdate();
    };
    document.addEventListener('fullscreenchange', onDocumentFullscreenChange);
    window.addEventListener('resize', scheduleSnapUpdate);
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver === 'function' && maximizeButtonRef.current) {
      observer = new ResizeObserver(() => scheduleSnapUpdate());
      observer.observe(maximizeButtonRef.current);
    }

    void (async () => {
      let host: TitleBarHost;
      try {
        host = await loadTitleBarHost();
      } catch {
        return; // the caption buttons still reach the window on their own
      }
      if (disposed) return;
      hostRef.current = host;
      const current = host.currentWindow();
      windowRef.current = current;
      const states = await readWindowStates(current);
      if (disposed) return;
      applyStates(states);

      const subscribe = (start: () => () => void) => {
        try {
          unsubscribers.push(start());
        } catch {
          // an event the host cannot deliver leaves the bar with the states it has
        }
      };
      subscribe(() =>
        current.onResized(() => {
          void readWindowStates(current).then((next) => {
            if (!disposed) applyStates(next);
          });
          scheduleSnapUpdate();
        }),
      );
      subscribe(() => current.onScaleFactorChanged(scheduleSnapUpdate));
      subscribe(() => current.onFocusChanged(setFocused));
      subscribe(() =>
        current.onMaximizedChanged((next) => {
          setMaximized(next);
          scheduleSnapUpdate();
        }),
      );
      subscribe(() => current.onFullscreenChanged(setNativeFullscreen));
      subscribe(() =>
        host.listen<unknown>(MAXIMIZE_HOVER_EVENT, (payload) => {
          if (typeof payload === 'boolean') setMaximizeHovered(payload);
        }),
      );
      subscribe(() =>
        host.listen<unknown>(MAXIMIZED_CHANGE_EVENT, (payload) => {
          if (typeof payload !== 'boolean') return;
          setMaximized(payload);
          setMaximizeHovered(false);
          scheduleSnapUpdate();
        }),
      );
      scheduleSnapUpdate();
    })();

    return () => {
      disposed = true;
      if (frameRef.current !== null) window.cancelAnimationFrame(frameRef.current);
      frameRef.current = null;
      observer?.disconnect();
      document.removeEventListener('fullscreenchange', onDocumentFullscreenChange);
      window.removeEventListener('resize', scheduleSnapUpdate);
      for (const unsubscribe of unsubscribers.splice(0)) {
        try {
          unsubscribe();
        } catch {
          // already gone
        }
      }
      // Only a bar whose host interface loaded can have placed a snap rectangle.
      const host = hostRef.current;
      if (host) bestEffort(() => host.invoke(CLEAR_SNAP_RECT_COMMAND));
      hostRef.current = null;
      windowRef.current = null;
      document.documentElement.removeAttribute(DESKTOP_FULLSCREEN_ATTRIBUTE);
    };
  }, [applyStates, scheduleSnapUpdate]);

  /** The window, taken on first use when the set-up has not provided it. */
  const targetWindow = (): TitleBarWindow => {
    windowRef.current ??= currentTitleBarWindow();
    return windowRef.current;
  };

  const minimize = () => bestEffort(() => targetWindow().minimize());
  const toggleMaximize = () =>
    bestEffort(async () => {
      const target = targetWindow();
      await target.toggleMaximize();
      setMaximized(await target.isMaximized());
    });
  const close = () => bestEffort(() => targetWindow().close());

  const showSystemMenu = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    const position = physicalPoint(event.clientX, event.clientY, devicePixelRatioNow());
    bestEffort(() => invokeHostCommand(SHOW_SYSTEM_MENU_COMMAND, { position }));
  };

  const classes = ['desktop-titlebar'];
  if (!focused) classes.push('is-inactive');
  if (maximized) classes.push('is-maximized');

  return (
    <div
      ref={barRef}
      className={classes.join(' ')}
      role="toolbar"
      aria-label="窗口控制栏"
      data-scope={scope}
      data-inactive={focused ? undefined : 'true'}
      hidden={fullscreen}
    >
      <div className="desktop-titlebar__drag" {...DRAG_REGION} onContextMenu={showSystemMenu} />
      <div className="desktop-titlebar__buttons">
        <button type="button" className="desktop-titlebar__button" aria-label="最小化窗口" title="最小化" onClick={minimize}>
          <CaptionGlyph kind="minimize" />
        </button>
        <button
          ref={maximizeButtonRef}
          type="button"
          className={`desktop-titlebar__button${maximizeHovered ? ' is-hovered' : ''}`}
          aria-label={maximized ? '还原窗口' : '最大化窗口'}
          title={maximized ? '还原' : '最大化'}
          data-hovered={maximizeHovered ? 'true' : undefined}
          onClick={toggleMaximize}
        >
          <CaptionGlyph kind={maximized ? 'restore' : 'maximize'} />
        </button>
        <button
          type="button"
          className="desktop-titlebar__button desktop-titlebar__button--close"
          aria-label="关闭窗口"
          title="关闭"
          onClick={close}
        >
          <CaptionGlyph kind="close" />
        </button>
      </div>
    </div>
  );
}

/** The caption glyphs, drawn at 10 × 10 device-independent pixels with hairline strokes. */
function CaptionGlyph({ kind }: { kind: 'minimize' | 'maximize' | 'restore' | 'close' }) {
  return (
    <svg
      className="desktop-titlebar__glyph"
      data-glyph={kind}
      width="10"
      height="10"
      viewBox="0 0 10 10"
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      strokeWidth="1"
    >
      {kind === 'minimize' && <path d="M0 5.5h10" />}
      {kind === 'maximize' && <rect x="0.5" y="0.5" width="9" height="9" />}
      {kind === 'restore' && (
        <>
          <rect x="0.5" y="2.5" width="7" height="7" />
          <path d="M2.5 2.5V0.5h7v7h-2" />
        </>
      )}
      {kind === 'close' && <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />}
    </svg>
  );
}
