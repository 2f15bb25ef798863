import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import {
  HostProtocolError,
  HostUnavailableError,
  callHostFacility,
  hostApp,
  hostHttp,
  hostOpener,
  hostProcess,
  hostStore,
  hostWindow,
  invokeHostCommand,
  isHostFacilityMissing,
  isHostRuntime,
  listenHostEvent,
  listenHostWindowEvent,
} from './hostBridge';

describe('outside the desktop host', () => {
  it.each([
    ['no global', undefined],
    ['null', null],
    ['an object without the three calls', { invoke: async () => null }],
  ])('treats %s as no host', async (_case, value) => {
    if (value !== undefined) Object.defineProperty(globalThis, '__NIVRA_HOST__', { value, configurable: true });
    expect(isHostRuntime()).toBe(false);
    const failure = invokeHostCommand('complete_startup');
    await expect(failure).rejects.toBeInstanceOf(HostUnavailableError);
    await expect(failure).rejects.toThrow('当前页面未在 NIVRA 桌面客户端中运行，无法使用桌面功能：complete_startup');
    await expect(callHostFacility('store', 'get', { key: 'a' })).rejects.toThrow('store.get');
  });

  it('accepts event subscriptions that never deliver and can be ended', () => {
    const handler = vi.fn();
    const unlisten = listenHostEvent('nivra-image-download-progress', handler);
    expect(() => unlisten()).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('inside the desktop host', () => {
  it('passes the command name and arguments through and resolves with the result', async () => {
    const host = installFakeHost({ invoke: async () => ({ cancelled: false, fileName: 'a.jpg' }) });
    expect(isHostRuntime()).toBe(true);
    await expect(invokeHostCommand('download_image', { url: 'u', downloadId: 'd' })).resolves.toEqual({
      cancelled: false,
      fileName: 'a.jpg',
    });
    expect(host.invoke).toHaveBeenCalledWith('download_image', { url: 'u', downloadId: 'd' });
  });

  it('sends a command without arguments as a bare name', async () => {
    const host = installFakeHost();
    await invokeHostCommand('close_pai_portal');
    expect(host.invoke.mock.calls[0]).toEqual(['close_pai_portal']);
  });

  it.each([
    ['an Error', new Error('当前窗口不能保存图片'), '当前窗口不能保存图片'],
    ['a failure text', '无法读取系统安全凭据：locked', '无法读取系统安全凭据：locked'],
    ['something else', { code: 7 }, '桌面客户端返回了无法识别的错误'],
  ])('rejects with an Error carrying the host failure when the host fails with %s', async (_case, reason, message) => {
    installFakeHost({ invoke: () => Promise.reject(reason) });
    const failure = invokeHostCommand('download_image', {});
    await expect(failure).rejects.toBeInstanceOf(Error);
    await expect(failure).rejects.toThrow(message);
  });

  it('turns a bridge that throws at once into a rejection', async () => {
    installFakeHost({
      invoke: () => {
        throw new Error('bridge gone');
      },
    });
    await expect(invokeHostCommand('complete_startup')).rejects.toThrow('bridge gone');
  });

  it('calls facilities by name and operation', async () => {
    const host = installFakeHost();
    host.facility.mockResolvedValueOnce('value');
    await expect(callHostFacility('store', 'get', { key: 'k' })).resolves.toBe('value');
    host.facility.mockRejectedValueOnce('URL 不在允许范围内');
    await expect(callHostFacility('http', 'fetch', { url: 'x' })).rejects.toThrow('URL 不在允许范围内');
    expect(host.facility.mock.calls).toEqual([
      ['store', 'get', { key: 'k' }],
      ['http', 'fetch', { url: 'x' }],
    ]);
  });

  it('delivers events until unsubscribed and unsubscribes from the host only once', () => {
    const host = installFakeHost();
    const handler = vi.fn();
    const unlisten = listenHostEvent<boolean>('nivra://windows-titlebar/maximized-change', handler);
    host.emit('nivra://windows-titlebar/maximized-change', true);
    host.emit('nivra-video-download-progress', { downloadId: 'x' });
    unlisten();
    unlisten();
    host.emit('nivra://windows-titlebar/maximized-change', false);
    expect(handler.mock.calls).toEqual([[true]]);
    const hostUnlisten = host.listen.mock.results[0]?.value as ReturnType<typeof vi.fn>;
    expect(hostUnlisten).toHaveBeenCalledTimes(1);
  });
});

describe('typed facility calls', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  /** A host whose facility calls all answer `answer`. */
  function answering(answer: unknown) {
    const host = installFakeHost();
    host.facility.mockImplementation(async () => answer);
    return host;
  }

  const head = { id: 'f00d', status: 200, statusText: 'OK', url: 'https://a.example/', headers: [['etag', '"1"']] };

  it('sends HTTP requests and cancels them by id', async () => {
    const host = answering(head);
    const request = { method: 'POST', url: 'https://a.example/', headers: [['accept', 'application/json']] as Array<[string, string]>, body: '{}' };
    await expect(hostHttp.send(request)).resolves.toEqual(head);
    await hostHttp.cancel('f00d');
    expect(host.facility.mock.calls).toEqual([
      ['http', 'send', request],
      ['http', 'cancel', { id: 'f00d' }],
    ]);
  });

  it.each([
    ['no id', { ...head, id: '' }],
    ['a status that is not a whole number', { ...head, status: '200' }],
    ['headers that are not pairs', { ...head, headers: [['etag']] }],
    ['nothing', null],
  ])('refuses a response head with %s', async (_case, answer) => {
    answering(answer);
    await expect(hostHttp.send({ method: 'GET', url: 'https://a.example/', headers: [], body: null })).rejects.toBeInstanceOf(HostProtocolError);
  });

  it('reads bodies from the page\'s own origin: relative in general, absolute on the UI scheme', () => {
    expect(hostHttp.bodyUrl('a/b')).toBe('/__host/http/body/a%2Fb');
    vi.stubGlobal('location', { protocol: 'nivra:', origin: 'nivra://app' });
    expect(hostHttp.bodyUrl('f00d')).toBe('nivra://app/__host/http/body/f00d');
    vi.stubGlobal('location', { protocol: 'nivra:', origin: 'null' });
    expect(hostHttp.bodyUrl('f00d')).toBe('/__host/http/body/f00d');
  });

  it.each([
    ['load', () => hostStore.load('cache.json', { defaults: {}, autoSave: false }), null, 'load', { path: 'cache.json', defaults: {}, autoSave: false }, undefined],
    ['load without options', () => hostStore.load('cache.json'), null, 'load', { path: 'cache.json' }, undefined],
    ['get', () => hostStore.get('cache.json', 'k'), { exists: true, value: 'v' }, 'get', { path: 'cache.json', key: 'k' }, { exists: true, value: 'v' }],
    ['set', () => hostStore.set('cache.json', 'k', { a: 1 }), null, 'set', { path: 'cache.json', key: 'k', value: { a: 1 } }, undefined],
    ['has', () => hostStore.has('cache.json', 'k'), true, 'has', { path: 'cache.json', key: 'k' }, true],
    ['delete', () => hostStore.delete('cache.json', 'k'), false, 'delete', { path: 'cache.json', key: 'k' }, false],
    ['clear', () => hostStore.clear('cache.json'), null, 'clear', { path: 'cache.json' }, undefined],
    ['reset', () => hostStore.reset('cache.json'), null, 'reset', { path: 'cache.json' }, undefined],
    ['keys', () => hostStore.keys('cache.json'), ['a'], 'keys', { path: 'cache.json' }, ['a']],
    ['values', () => hostStore.values('cache.json'), [1, 'b'], 'values', { path: 'cache.json' }, [1, 'b']],
    ['entries', () => hostStore.entries('cache.json'), [['a', 1]], 'entries', { path: 'cache.json' }, [['a', 1]]],
    ['length', () => hostStore.length('cache.json'), 2, 'length', { path: 'cache.json' }, 2],
    ['reload', () => hostStore.reload('cache.json'), null, 'reload', { path: 'cache.json' }, undefined],
    ['save', () => hostStore.save('cache.json'), null, 'save', { path: 'cache.json' }, undefined],
    ['a loaded store', () => hostStore.isLoaded('cache.json'), { path: 'cache.json' }, 'get-store', { path: 'cache.json' }, true],
    ['a store not loaded', () => hostStore.isLoaded('cache.json'), null, 'get-store', { path: 'cache.json' }, false],
  ] as const)('store: %s', async (_case, call, answer, operation, args, expected) => {
    const host = answering(answer);
    await expect(call()).resolves.toEqual(expected);
    expect(host.facility).toHaveBeenCalledWith('store', operation, args);
  });

  it.each([
    ['get', () => hostStore.get('c', 'k'), 'v'],
    ['has', () => hostStore.has('c', 'k'), 'yes'],
    ['keys', () => hostStore.keys('c'), [1]],
    ['length', () => hostStore.length('c'), -1],
  ] as const)('store: refuses a malformed answer to %s', async (_case, call, answer) => {
    answering(answer);
    await expect(call()).rejects.toBeInstanceOf(HostProtocolError);
  });

  it('opens URLs with the opener', async () => {
    const host = answering(null);
    await hostOpener.openUrl('https://www.nivra.example/');
    expect(host.facility).toHaveBeenCalledWith('opener', 'open-url', { url: 'https://www.nivra.example/' });
  });

  const monitor = { name: 'HDMI-1', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1.5 };
  it.each([
    ['innerSize', 'inner-size', { width: 800, height: 600 }],
    ['outerPosition', 'outer-position', { x: -8, y: 0 }],
    ['scaleFactor', 'scale-factor', 1.25],
    ['isMaximized', 'is-maximized', true],
    ['title', 'title', 'NIVRA 尼芙拉'],
    ['theme', 'theme', 'dark'],
    ['currentMonitor', 'current-monitor', monitor],
    ['primaryMonitor', 'primary-monitor', null],
    ['availableMonitors', 'available-monitors', [monitor]],
    ['cursorPosition', 'cursor-position', { x: 10, y: 20 }],
    ['webviewSize', 'webview-size', { width: 800, height: 564 }],
    ['minimize', 'minimize', undefined],
    ['toggleMaximize', 'toggle-maximize', undefined],
    ['close', 'close', undefined],
    ['startDragging', 'start-dragging', undefined],
  ] as const)('window: %s calls %s', async (member, operation, answer) => {
    const host = answering(answer ?? null);
    await expect((hostWindow[member] as () => Promise<unknown>)()).resolves.toEqual(answer);
    expect(host.facility.mock.calls).toEqual([['window', operation]]);
  });

  it('window: sets fullscreen with its argument and refuses malformed answers', async () => {
    const host = answering(null);
    await hostWindow.setFullscreen(true);
    expect(host.facility).toHaveBeenCalledWith('window', 'set-fullscreen', { fullscreen: true });
    for (const [call, answer] of [
      [hostWindow.innerSize, { width: '800', height: 600 }],
      [hostWindow.isFocused, 1],
      [hostWindow.theme, 'sepia'],
      [hostWindow.scaleFactor, 0],
      [hostWindow.currentMonitor, { ...monitor, size: null }],
    ] as const) {
      answering(answer);
      await expect(call()).rejects.toBeInstanceOf(HostProtocolError);
    }
  });

  it('window: delivers the window events by name', () => {
    const host = installFakeHost();
    const handler = vi.fn();
    const unlisten = listenHostWindowEvent('nivra://window/resized', handler);
    host.emit('nivra://window/resized', { width: 1, height: 2 });
    unlisten();
    host.emit('nivra://window/resized', { width: 3, height: 4 });
    expect(handler.mock.calls).toEqual([[{ width: 1, height: 2 }]]);
  });

  it('reads the application version and restarts the process', async () => {
    const host = answering('0.1.0');
    await expect(hostApp.version()).resolves.toBe('0.1.0');
    expect(host.facility).toHaveBeenCalledWith('app', 'version');
    host.facility.mockRejectedValueOnce('无法重新启动应用：权限不足');
    await expect(hostProcess.restart()).rejects.toThrow('无法重新启动应用：权限不足');
    expect(host.facility).toHaveBeenLastCalledWith('process', 'restart');
  });

  it.each([
    [new HostUnavailableError('store.load'), true],
    [new Error('unknown facility operation store.load'), true],
    [new Error('the store facility is not available to this window'), true],
    [new Error('无法读取存储文件 a.json：bad'), false],
    ['unknown facility operation store.load', false],
  ])('isHostFacilityMissing(%o) is %s', (error, expected) => {
    expect(isHostFacilityMissing(error)).toBe(expected);
  });
});

it('is the only UI module that reaches the host global', () => {
  const sourceRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
  const offenders: string[] = [];
  const visit = (directory: string) => {
    for (const entry of readdirSync(directory, { withFileTypes: true })) {
      const path = join(directory, entry.name);
      const module = relative(sourceRoot, path);
      if (entry.isDirectory()) {
        if (module !== 'test') visit(path);
      } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) {
        if (readFileSync(path, 'utf8').includes('__NIVRA_HOST__')) offenders.push(module);
      }
    }
  };
  visit(sourceRoot);
  expect(offenders).toEqual([join('services', 'hostBridge.ts')]);
});
