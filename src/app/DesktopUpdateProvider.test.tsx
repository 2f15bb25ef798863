import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopUpdateEvent, DesktopUpdateHandle, DesktopUpdater } from '../services/desktopUpdater';
import { deferred, type Deferred } from '../test/deferred';
import { DesktopUpdateProvider, useDesktopUpdate } from './DesktopUpdateProvider';
import {
  DESKTOP_UPDATE_AUTO_DELAY_MS,
  DESKTOP_UPDATE_CHECK_TIMEOUT_MS,
  DESKTOP_UPDATE_DOWNLOAD_TIMEOUT_MS,
  DESKTOP_UPDATE_NO_UPDATE_KEY,
} from './desktopUpdateState';

const HOUR = 3_600_000;

interface FakeHandle extends DesktopUpdateHandle {
  install: Deferred<void>;
  emit(event: DesktopUpdateEvent): void;
  closed: number;
}

function fakeHandle(version: string, body?: string): FakeHandle {
  let listener: ((event: DesktopUpdateEvent) => void) | null = null;
  const handle: FakeHandle = {
    version,
    body,
    install: deferred<void>(),
    closed: 0,
    downloadAndInstall: vi.fn(async (onEvent: (event: DesktopUpdateEvent) => void) => {
      listener = onEvent;
      handle.install = deferred<void>();
      return handle.install.promise;
    }),
    close: vi.fn(async () => {
      handle.closed += 1;
    }),
    emit(event) {
      act(() => listener?.(event));
    },
  };
  return handle;
}

function fakeUpdater(desktop = true) {
  const checks: Array<Deferred<DesktopUpdateHandle | null>> = [];
  const updater = {
    isDesktop: () => desktop,
    appVersion: vi.fn(async () => '1.4.0'),
    check: vi.fn((_timeout: number) => {
      const next = deferred<DesktopUpdateHandle | null>();
      checks.push(next);
      return next.promise;
    }),
    relaunch: vi.fn(async () => new Promise<void>(() => {})),
  } satisfies DesktopUpdater;
  return { updater, checks, lastCheck: () => checks[checks.length - 1]! };
}

let latest: ReturnType<typeof useDesktopUpdate>;
function Probe() {
  latest = useDesktopUpdate();
  return <div data-testid="status">{latest.statusText}</div>;
}

function mount(updater: DesktopUpdater) {
  return render(
    <div id="root">
      <DesktopUpdateProvider updater={updater}>
        <Probe />
      </DesktopUpdateProvider>
    </div>,
  );
}

async function settle<T>(d: Deferred<T>, value: T) {
  await act(async () => d.resolve(value));
}

function setFullscreen(element: Element | null) {
  Object.defineProperty(document, 'fullscreenElement', { value: element, configurable: true });
  act(() => {
    document.dispatchEvent(new Event('fullscreenchange'));
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-16T08:00:00Z'));
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  setFullscreen(null);
});

describe('DesktopUpdateProvider', () => {
  it('checks 8 s after start, reports the host version and finds nothing', async () => {
    const { updater, lastCheck } = fakeUpdater();
    mount(updater);
    await act(async () => {});
    expect(latest.currentVersion).toBe('1.4.0');
    expect(latest.statusText).toBe('启动后自动检查');
    await act(async () => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS - 1));
    expect(updater.check).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(updater.check).toHaveBeenCalledWith(DESKTOP_UPDATE_CHECK_TIMEOUT_MS);
    expect(latest.phase).toBe('checking');
    await settle(lastCheck(), null);
    expect(latest.statusText).toBe('当前已是最新版本');
    expect(latest.statusTone).toBe('success');
    expect(localStorage.getItem(DESKTOP_UPDATE_NO_UPDATE_KEY)).toBe(String(Date.now()));
  });

  it.each([
    ['23 hours ago', () => String(Date.now() - 23 * HOUR), false],
    ['25 hours ago', () => String(Date.now() - 25 * HOUR), true],
    ['garbage', () => 'not a time', true],
    ['zero', () => '0', true],
  ])('a no-update result stored %s means automatic check: %s', async (_label, stored, checks) => {
    localStorage.setItem(DESKTOP_UPDATE_NO_UPDATE_KEY, stored());
    const { updater } = fakeUpdater();
    mount(updater);
    await act(async () => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS + 1000));
    expect(updater.check).toHaveBeenCalledTimes(checks ? 1 : 0);
  });

  it('a manual check before the timer cancels the automatic one; callers join the running check', async () => {
    const { updater, lastCheck } = fakeUpdater();
    mount(updater);
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = latest.checkForUpdates();
      second = latest.checkForUpdates('manual');
    });
    expect(second).toBe(first);
    expect(updater.check).toHaveBeenCalledTimes(1);
    await settle(lastCheck(), null);
    await act(async () => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS * 2));
    expect(updater.check).toHaveBeenCalledTimes(1);
  });

  it('outside the host a manual check shows the preview text and nothing runs automatically', async () => {
    const { updater } = fakeUpdater(false);
    mount(updater);
    await act(async () => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS * 2));
    expect(updater.check).not.toHaveBeenCalled();
    expect(updater.appVersion).not.toHaveBeenCalled();
    await act(async () => latest.checkForUpdates());
    expect(latest.statusText).toBe('网页预览模式不检查客户端更新');
  });

  it('presents an update, cuts its notes, downloads with progress, installs and relaunches', async () => {
    const { updater, lastCheck } = fakeUpdater();
    mount(updater);
    const handle = fakeHandle('1.5.0', `  ${'新'.repeat(5000)}  `);
    act(() => void latest.checkForUpdates());
    await settle(lastCheck(), handle);
    expect(latest.phase).toBe('available');
    expect(latest.statusText).toBe('发现新版本 1.5.0');
    expect(latest.releaseNotes).toHaveLength(4000);
    expect(screen.getByRole('dialog', { name: '发现新版本 1.5.0' })).toBeTruthy();
    expect(document.getElementById('root')!.hasAttribute('inert')).toBe(true);

    act(() => void latest.installUpdate());
    expect(handle.downloadAndInstall).toHaveBeenCalledWith(expect.any(Function), DESKTOP_UPDATE_DOWNLOAD_TIMEOUT_MS);
    expect(latest.phase).toBe('downloading');
    expect(latest.statusText).toBe('正在下载更新');
    handle.emit({ event: 'Started', contentLength: 200 });
    handle.emit({ event: 'Progress', chunkLength: 51 });
    expect(latest.statusText).toBe('正在下载更新 26%');
    expect(screen.getByRole('progressbar', { name: '更新进度' }).getAttribute('aria-valuenow')).toBe('26');
    expect(screen.getByRole('button', { name: '正在下载' })).toHaveProperty('disabled', true);
    handle.emit({ event: 'Finished' });
    expect(latest.phase).toBe('installing');
    await settle(handle.install, undefined);
    expect(latest.phase).toBe('restarting');
    expect(updater.relaunch).toHaveBeenCalledTimes(1);
    expect(handle.closed).toBe(1);
  }, 20_000);

  it('a download of unknown length shows no percentage until it finishes', async () => {
    const { updater, lastCheck } = fakeUpdater();
    mount(updater);
    const handle = fakeHandle('1.5.0');
    act(() => void latest.checkForUpdates());
    await settle(lastCheck(), handle);
    act(() => void latest.installUpdate());
    handle.emit({ event: 'Started' });
    handle.emit({ event: 'Progress', chunkLength: 4096 });
    expect(latest.progress).toBeNull();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBeNull();
    handle.emit({ event: 'Finished' });
    expect(latest.progress).toBe(100);
  });

  it('a failed download offers a retry with the same handle; a failed relaunch asks for a restart', async () => {
    const { updater, lastCheck } = fakeUpdater();
    updater.relaunch.mockRejectedValueOnce(new Error('无法重新启动应用：x'));
    mount(updater);
    const handle = fakeHandle('1.5.0');
    act(() => void latest.checkForUpdates());
    await settle(lastCheck(), handle);
    act(() => void latest.installUpdate());
    await act(async () => handle.install.reject(new Error('更新被拒绝：安装包签名无效')));
    expect(latest.phase).toBe('error');
    expect(latest.actionLabel).toBe('重新尝试');
    expect(screen.getByRole('alert').textContent).toBe('更新未完成，请检查网络后重试');
    expect(screen.getByText('更新未完成')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '重新尝试' }));
    expect(handle.downloadAndInstall).toHaveBeenCalledTimes(2);
    await settle(handle.install, undefined);
    expect(latest.phase).toBe('restartRequired');
    expect(latest.statusText).toBe('更新已安装，请重新启动');
    expect(screen.getByRole('alert').textContent).toBe('更新已安装，请关闭并重新打开应用');
    await act(async () => void latest.installUpdate());
    expect(updater.relaunch).toHaveBeenCalledTimes(2);
  });

  it('a failed check keeps a known update and says so', async () => {
    const { updater, lastCheck } = fakeUpdater();
    mount(updater);
    act(() => void latest.checkForUpdates());
    await settle(lastCheck(), fakeHandle('1.5.0'));
    act(() => void latest.checkForUpdates());
    await act(async () => lastCheck().reject(new Error('timeout')));
    expect(latest.statusText).toBe('暂时无法连接更新服务，请稍后重试');
    expect(latest.statusTone).toBe('error');
    expect(latest.actionLabel).toBe('重新尝试');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('holds the prompt back while an element is in fullscreen', async () => {
    const { updater, lastCheck } = fakeUpdater();
    mount(updater);
    setFullscreen(document.body);
    act(() => void latest.checkForUpdates());
    await settle(lastCheck(), fakeHandle('1.5.0'));
    expect(screen.queryByRole('dialog')).toBeNull();
    setFullscreen(null);
    expect(screen.getByRole('dialog')).toBeTruthy();
    setFullscreen(document.body);
    expect(screen.queryByRole('dialog')).toBeNull();
    setFullscreen(null);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('dismissing keeps the update known; Escape dismisses; keys do not reach the page', async () => {
    const { updater, lastCheck } = fakeUpdater();
    mount(updater);
    const pageKeys = vi.fn();
    document.addEventListener('keydown', pageKeys);
    act(() => void latest.checkForUpdates());
    await settle(lastCheck(), fakeHandle('1.5.0'));
    expect(document.activeElement?.textContent).toContain('立即更新');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    expect(pageKeys).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement?.textContent).toBe('稍后提醒');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.getElementById('root')!.hasAttribute('inert')).toBe(false);
    expect(latest.hasUpdate).toBe(true);
    document.removeEventListener('keydown', pageKeys);
  });

  it('closes the handle on unmount and drops results that arrive afterwards', async () => {
    const { updater, lastCheck } = fakeUpdater();
    const view = mount(updater);
    const first = fakeHandle('1.5.0');
    act(() => void latest.checkForUpdates());
    await settle(lastCheck(), first);
    act(() => void latest.checkForUpdates());
    view.unmount();
    expect(first.closed).toBe(1);
    const late = fakeHandle('1.6.0');
    await settle(lastCheck(), late);
    expect(late.closed).toBe(1);
  });

  it('useDesktopUpdate outside the provider fails', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useDesktopUpdate must be used inside DesktopUpdateProvider');
  });
});
