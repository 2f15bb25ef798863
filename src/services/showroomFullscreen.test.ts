import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { setShowroomFullscreen, subscribeShowroomWindowResize } from './showroomFullscreen';

function stageWith(request: (() => Promise<void>) | undefined): HTMLElement {
  const stage = document.createElement('div');
  Object.defineProperty(stage, 'requestFullscreen', { value: request, configurable: true });
  return stage;
}

function withFullscreenElement(element: Element | null, exit: () => Promise<void>) {
  Object.defineProperty(document, 'fullscreenElement', { value: element, configurable: true });
  Object.defineProperty(document, 'exitFullscreen', { value: vi.fn(exit), configurable: true });
}

afterEach(() => {
  delete (document as { exitFullscreen?: unknown }).exitFullscreen;
  delete (document as { fullscreenElement?: unknown }).fullscreenElement;
});

describe('setShowroomFullscreen', () => {
  it('turns the host window fullscreen first', async () => {
    const host = installFakeHost();
    const request = vi.fn(async () => {});
    expect(await setShowroomFullscreen(stageWith(request), true)).toBe('native-window');
    expect(host.facility).toHaveBeenCalledWith('window', 'set-fullscreen', { fullscreen: true });
    expect(request).not.toHaveBeenCalled();
  });

  it.each([
    ['the host refuses: the element', true, async () => {}, 'browser-element'],
    ['no host: the element', false, async () => {}, 'browser-element'],
    ['the element refuses too: in-app', true, async () => Promise.reject(new Error('denied')), 'in-app'],
    ['no element fullscreen at all: in-app', false, undefined, 'in-app'],
  ] as const)('%s', async (_, inHost, request, mode) => {
    if (inHost) installFakeHost({ facility: async () => Promise.reject(new Error('the window facility is not available to this window')) });
    expect(await setShowroomFullscreen(stageWith(request), true)).toBe(mode);
  });

  it.each([
    ['window ended, no element', true, false, true, 'native-window'],
    ['window ended, element exited', true, true, true, 'browser-element'],
    ['window ended, element refuses to exit', true, true, false, 'native-window'],
    ['no host, element exited', false, true, true, 'browser-element'],
    ['nothing to end', false, false, true, 'in-app'],
  ] as const)('off: %s', async (_, inHost, hasElement, exits, mode) => {
    if (inHost) installFakeHost();
    const stage = stageWith(undefined);
    withFullscreenElement(hasElement ? stage : null, exits ? async () => {} : async () => Promise.reject(new Error('no')));
    expect(await setShowroomFullscreen(stage, false)).toBe(mode);
  });
});

describe('subscribeShowroomWindowResize', () => {
  it('follows the host window\'s resize events until ended', () => {
    const host = installFakeHost();
    const handler = vi.fn();
    const end = subscribeShowroomWindowResize(handler);
    host.emit('nivra://window/resized', { width: 1920, height: 1080 });
    end();
    host.emit('nivra://window/resized', { width: 800, height: 600 });
    expect(handler).toHaveBeenCalledTimes(1);
  });
});
