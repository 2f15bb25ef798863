import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { HostUnavailableError, callHostFacility, invokeHostCommand, isHostRuntime, listenHostEvent } from './hostBridge';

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
