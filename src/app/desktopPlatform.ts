import { isHostRuntime } from '../services/hostBridge';

/**
 * The desktop system the UI runs on inside the host. Absent (null) in a plain browser, or on a
 * system the UI does not recognise.
 */
export type DesktopPlatform = 'macos' | 'windows' | 'linux';

export interface DesktopPlatformOptions {
  /** Overrides the test for the host's command bridge. */
  hostRuntime?: boolean;
  /** Overrides the browser's user agent (empty when there is no navigator). */
  userAgent?: string;
}

export interface InitializeDesktopPlatformOptions extends DesktopPlatformOptions {
  /** The element to mark; defaults to the document element. Null marks nothing. */
  root?: Element | null;
}

export const DESKTOP_PLATFORM_ATTRIBUTE = 'data-desktop-platform';

const MAC_PATTERN = /Macintosh|Mac OS X/i;
const WINDOWS_PATTERN = /Windows NT/i;
const LINUX_PATTERN = /Linux/i;

function browserUserAgent(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '');
}

export function detectDesktopPlatform(options: DesktopPlatformOptions = {}): DesktopPlatform | null {
  const hostRuntime = options.hostRuntime ?? isHostRuntime();
  if (!hostRuntime) return null;
  const userAgent = options.userAgent ?? browserUserAgent();
  if (MAC_PATTERN.test(userAgent)) return 'macos';
  if (WINDOWS_PATTERN.test(userAgent)) return 'windows';
  if (LINUX_PATTERN.test(userAgent)) return 'linux';
  return null;
}

/** Marks the root element with the detected platform (or clears the mark) and returns it. */
export function initializeDesktopPlatform(options: InitializeDesktopPlatformOptions = {}): DesktopPlatform | null {
  const platform = detectDesktopPlatform(options);
  const root = options.root !== undefined ? options.root : typeof document === 'undefined' ? null : document.documentElement;
  if (root) {
    if (platform) root.setAttribute(DESKTOP_PLATFORM_ATTRIBUTE, platform);
    else root.removeAttribute(DESKTOP_PLATFORM_ATTRIBUTE);
  }
  return platform;
}
