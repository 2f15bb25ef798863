import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DesktopUpdateProvider } from '../app/DesktopUpdateProvider';
import { ThemeProvider } from '../app/ThemeProvider';
import type { AppUser } from '../services/appAuth';
import type { DesktopUpdater } from '../services/desktopUpdater';
import { formatCacheSize } from '../services/localCaches';
import { installFakeHost } from '../test/fakeHost';
import { ProfilePage } from './ProfilePage';

const USER: AppUser = {
  userId: 10001,
  tenantId: 1,
  tenantCode: 'north',
  tenantName: '尼芙拉华北大区',
  dealerId: 101,
  dealerCode: 'BJ-CY-001',
  dealerName: '北京朝阳旗舰店',
  username: 'zhangwei',
  nickname: ' 张伟 ',
};

const updater: DesktopUpdater = {
  isDesktop: () => true,
  appVersion: async () => '1.4.0',
  check: vi.fn(async () => null),
  relaunch: async () => {},
};

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function mount(onLogout = vi.fn(), user: AppUser = USER) {
  render(
    <div id="root">
      <ThemeProvider>
        <DesktopUpdateProvider updater={updater}>
          <MemoryRouter initialEntries={['/profile']}>
            <Routes>
              <Route path="/profile" element={<ProfilePage user={user} onLogout={onLogout} />} />
              <Route path="/" element={<Where />} />
            </Routes>
          </MemoryRouter>
        </DesktopUpdateProvider>
      </ThemeProvider>
    </div>,
  );
  return onLogout;
}

function setEstimate(estimate: (() => Promise<StorageEstimate>) | null) {
  Object.defineProperty(navigator, 'storage', {
    value: estimate ? { estimate } : undefined,
    configurable: true,
  });
}

beforeEach(() => {
  localStorage.clear();
  setEstimate(null);
});

afterEach(() => {
  setEstimate(null);
});

describe('formatCacheSize', () => {
  it.each([
    [1536, '1.5 KB'],
    [20 * 1024 * 1024, '20 MB'],
    [512, '512 B'],
    [1024, '1.0 KB'],
    [10 * 1024, '10 KB'],
    [3 * 1024 ** 3, '3.0 GB'],
    [5000 * 1024 ** 3, '5000 GB'],
    [0, null],
    [-1, null],
    [Number.NaN, null],
    [undefined, null],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatCacheSize(bytes)).toBe(text);
  });
});

// Rendering the whole page with its providers is slow on a loaded machine; the first render most.
describe('ProfilePage', { timeout: 20_000 }, () => {
  it('shows the account with placeholders for missing values', async () => {
    mount(vi.fn(), { ...USER, nickname: ' ', username: '', dealerCode: '', tenantName: '  ' });
    expect(screen.getByRole('heading', { name: '北京朝阳旗舰店' })).toBeTruthy();
    expect(screen.getAllByText('待完善')).toHaveLength(3);
    expect(await screen.findByText('缓存已按需管理')).toBeTruthy();
  });

  it('switches the theme', () => {
    mount();
    expect(screen.getByText('张伟')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('深色'));
    expect(localStorage.getItem('nivra.desktop.theme')).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    fireEvent.click(screen.getByLabelText('跟随系统'));
    expect(localStorage.getItem('nivra.desktop.theme')).toBe('system');
  });

  it('clears every cache but keeps the theme and the session', async () => {
    const host = installFakeHost();
    setEstimate(async () => ({ usage: 1536 }));
    localStorage.setItem('nivra.desktop:catalog', 'x');
    localStorage.setItem('catalog:cases', 'x');
    localStorage.setItem('nivra.cache:a', 'x');
    localStorage.setItem('nivra.desktop.theme', 'dark');
    localStorage.setItem('nivra.theme', 'dark');
    localStorage.setItem('nivra.desktop.app-session', '{"kept":true}');
    localStorage.setItem('unrelated', 'kept');
    mount();
    expect(await screen.findByText('1.5 KB')).toBeTruthy();
    setEstimate(async () => ({ usage: 0 }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '清理缓存' })));
    expect(await screen.findByText('缓存已清理')).toBeTruthy();
    expect(localStorage.getItem('nivra.desktop:catalog')).toBeNull();
    expect(localStorage.getItem('catalog:cases')).toBeNull();
    expect(localStorage.getItem('nivra.cache:a')).toBeNull();
    expect(localStorage.getItem('nivra.desktop.theme')).toBe('dark');
    expect(localStorage.getItem('nivra.theme')).toBe('dark');
    expect(localStorage.getItem('nivra.desktop.app-session')).toBe('{"kept":true}');
    expect(localStorage.getItem('unrelated')).toBe('kept');
    const storeCalls = host.facility.mock.calls.filter(([name]) => name === 'store').map(([, operation, args]) => [operation, args?.path]);
    expect(storeCalls).toEqual([
      ['load', 'nivra-desktop-cache.json'],
      ['clear', 'nivra-desktop-cache.json'],
      ['save', 'nivra-desktop-cache.json'],
    ]);
  });

  it('reports a clearing that cannot be done', async () => {
    Object.defineProperty(globalThis, 'caches', {
      value: { keys: async () => Promise.reject(new Error('denied')) },
      configurable: true,
    });
    try {
      mount();
      fireEvent.click(screen.getByRole('button', { name: '清理缓存' }));
      expect(await screen.findByText('清理未完成，请稍后重试')).toBeTruthy();
      expect(screen.getByRole('button', { name: '清理缓存' })).toHaveProperty('disabled', false);
    } finally {
      delete (globalThis as { caches?: unknown }).caches;
    }
  });

  it('checks for updates from the software-update row', async () => {
    mount();
    expect(await screen.findByText('当前版本 1.4.0')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '检查更新' })));
    expect(updater.check).toHaveBeenCalled();
    expect(screen.getByText('当前已是最新版本')).toBeTruthy();
  });

  it('signs out at once, once, and returns to the root', async () => {
    const host = installFakeHost();
    const onLogout = mount();
    const button = screen.getByRole('button', { name: '退出登录' });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(onLogout).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('where').textContent).toBe('/');
    await waitFor(() => expect(host.invoke).toHaveBeenCalledWith('close_authenticated_ai_portals'));
  });
});
