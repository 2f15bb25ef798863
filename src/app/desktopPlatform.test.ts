import { describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { detectDesktopPlatform, initializeDesktopPlatform } from './desktopPlatform';

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/126.0';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';

describe('detectDesktopPlatform', () => {
  it.each([
    ['Mac user agent', MAC, 'macos'],
    ['"Mac OS X" alone, any case', 'foo (mac os x 10_15)', 'macos'],
    ['Windows user agent', WINDOWS, 'windows'],
    ['"Windows NT" in lower case', 'windows nt 6.1', 'windows'],
    ['Linux user agent', LINUX, 'linux'],
    ['both Mac and Windows', 'Macintosh; Windows NT 10.0', 'macos'],
    ['Windows and Linux', 'Windows NT 10.0; Linux', 'windows'],
    ['Mac and Linux', 'Linux; Mac OS X', 'macos'],
    ['an unknown system', 'Mozilla/5.0 (FreeBSD amd64)', null],
    ['"Windows" without NT', 'Windows Phone 8', null],
    ['an empty user agent', '', null],
  ])('inside the host: %s', (_case, userAgent, expected) => {
    expect(detectDesktopPlatform({ hostRuntime: true, userAgent })).toBe(expected);
  });

  it.each([MAC, WINDOWS, LINUX])('is null outside the host whatever the user agent (%s)', (userAgent) => {
    expect(detectDesktopPlatform({ hostRuntime: false, userAgent })).toBeNull();
  });

  it('follows the presence of the host bridge and the browser user agent by default', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(WINDOWS);
    expect(detectDesktopPlatform()).toBeNull();
    installFakeHost();
    expect(detectDesktopPlatform()).toBe('windows');
  });

  it('reads an empty user agent when there is no navigator', () => {
    vi.stubGlobal('navigator', undefined);
    try {
      expect(detectDesktopPlatform({ hostRuntime: true })).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('initializeDesktopPlatform', () => {
  it.each([
    [WINDOWS, 'windows'],
    [MAC, 'macos'],
    [LINUX, 'linux'],
  ])('marks the document element inside the host (%s)', (userAgent, platform) => {
    expect(initializeDesktopPlatform({ hostRuntime: true, userAgent })).toBe(platform);
    expect(document.documentElement.getAttribute('data-desktop-platform')).toBe(platform);
  });

  it.each([
    ['outside the host', { hostRuntime: false, userAgent: WINDOWS }],
    ['on an unknown system', { hostRuntime: true, userAgent: 'Mozilla/5.0 (FreeBSD amd64)' }],
  ])('removes an earlier mark %s', (_case, options) => {
    document.documentElement.setAttribute('data-desktop-platform', 'windows');
    expect(initializeDesktopPlatform(options)).toBeNull();
    expect(document.documentElement.hasAttribute('data-desktop-platform')).toBe(false);
  });

  it('marks the given root only, and nothing when the root is null', () => {
    const root = document.createElement('div');
    expect(initializeDesktopPlatform({ hostRuntime: true, userAgent: MAC, root })).toBe('macos');
    expect(root.getAttribute('data-desktop-platform')).toBe('macos');
    expect(document.documentElement.hasAttribute('data-desktop-platform')).toBe(false);
    expect(initializeDesktopPlatform({ hostRuntime: true, userAgent: MAC, root: null })).toBe('macos');
    expect(document.documentElement.hasAttribute('data-desktop-platform')).toBe(false);
  });
});
