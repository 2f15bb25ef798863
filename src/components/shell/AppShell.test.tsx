import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ThemeProvider } from '../../app/ThemeProvider';
import type { AppUser } from '../../services/appAuth';
import { usePageScrollRestoration } from '../../hooks/usePageScrollRestoration';
import { prefetchDesktopRoute } from '../../services/routePrefetch';
import { installFakeHost } from '../../test/fakeHost';
import { AppShell } from './AppShell';

vi.mock('../../services/appAuth', () => ({
  NIVRA_APP_PERMISSIONS: {
    showroom: 'nivra.showroom.read',
    factoryLive: 'nivra.factory_live.view',
    knowledge: 'nivra.knowledge.use',
    speech: 'nivra.speech.use',
  },
  hasAppPermission: (user: { permissions?: string[] } | null | undefined, permission: string) =>
    !!user && (user.permissions === undefined || user.permissions.includes(permission)),
  dealerIdentity: (user: { dealerName?: string; dealerCode?: string }) => ({
    name: user.dealerName || '经销商账户',
    summary: user.dealerCode ? `经销商编码 ${user.dealerCode}` : '账户信息待完善',
  }),
}));

vi.mock('../../services/routePrefetch', () => ({ prefetchDesktopRoute: vi.fn() }));
vi.mock('../../hooks/usePageScrollRestoration', () => ({ usePageScrollRestoration: vi.fn() }));

const USER = {
  userId: 11,
  tenantId: 1,
  dealerId: 5,
  dealerName: '杭州旗舰店',
  dealerCode: 'HZ-001',
  permissions: ['nivra.showroom.read', 'nivra.factory_live.view'],
} as unknown as AppUser;

function Location() {
  const location = useLocation();
  return <output data-testid="location">{location.pathname}</output>;
}

function renderShell(entries: string[], user: AppUser = USER) {
  render(
    <ThemeProvider>
      <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
        <AppShell user={user}>
          <p>page content</p>
          <Location />
        </AppShell>
      </MemoryRouter>
    </ThemeProvider>,
  );
  return { location: () => screen.getByTestId('location').textContent };
}

const navigation = () => screen.queryByRole('navigation', { name: '主导航' });
const topBar = () => screen.queryByRole('banner');

beforeEach(() => localStorage.clear());
afterEach(() => {
  document.documentElement.removeAttribute('data-theme');
  localStorage.clear();
});

describe('AppShell navigation', () => {
  it('shows the entries this account may use, in two groups, with the current one active', () => {
    renderShell(['/products/oak-7']);
    const nav = navigation()!;
    const entries = (caption: string) =>
      within(within(nav).getByRole('group', { name: caption }))
        .getAllByRole('link')
        .map((link) => link.textContent);
    expect(entries('品牌工作台')).toEqual(['首页', '公司与品牌', '产品中心', '智慧展厅', '品牌视频', '资料中心']);
    expect(entries('智慧体验')).toEqual(['案例视频', '工厂直播', 'NIVRA AI 设计']);
    const links = within(nav).getAllByRole('link');
    expect(links.filter((link) => link.getAttribute('aria-current') === 'page').map((link) => link.textContent)).toEqual(['产品中心']);
  });

  it('marks "首页" active on exactly "/" only', () => {
    renderShell(['/']);
    const active = within(navigation()!)
      .getAllByRole('link')
      .filter((link) => link.getAttribute('aria-current') === 'page');
    expect(active.map((link) => link.textContent)).toEqual(['首页']);
  });

  it('prefetches the page code when an entry is hovered or focused', () => {
    renderShell(['/']);
    fireEvent.mouseEnter(screen.getByRole('link', { name: '智慧展厅' }));
    fireEvent.focus(screen.getByRole('link', { name: '资料中心' }));
    expect(vi.mocked(prefetchDesktopRoute).mock.calls).toEqual([['/showroom'], ['/documents']]);
  });

  it('collapses to icons with tooltips and the compact brand mark, and expands again', () => {
    renderShell(['/']);
    const brand = () => screen.getByRole('group', { name: 'NIVRA 尼芙拉' }).querySelector('img')!;
    expect(brand().getAttribute('src')).toBe('/assets/brand/nivra-logo.png');
    expect(screen.getByRole('link', { name: '产品中心' }).hasAttribute('title')).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: '收起导航' }));
    expect(brand().getAttribute('src')).toBe('/icons/128x128.png');
    expect(brand().getAttribute('alt')).toBe('NIVRA 尼芙拉');
    const links = within(navigation()!).getAllByRole('link');
    expect(links.map((link) => link.getAttribute('title'))).toEqual(links.map((link) => link.textContent));

    fireEvent.click(screen.getByRole('button', { name: '展开导航' }));
    expect(brand().getAttribute('src')).toBe('/assets/brand/nivra-logo.png');
  });
});

describe('AppShell top bar', () => {
  it.each([
    ['/', false, null, '品牌数智工作台'],
    ['/ai-design/academy', true, 'NIVRA / DESKTOP', 'AI 学习中心'],
    ['/factory-live', true, 'NIVRA / DESKTOP', '工厂监控直播'],
    ['/nowhere', true, 'NIVRA / DESKTOP', 'NIVRA'],
  ])('on %s: back button %s, index line %s, title %s', (path, back, index, title) => {
    renderShell([path]);
    const header = topBar()!;
    expect(within(header).queryByRole('button', { name: '返回' }) !== null).toBe(back);
    expect(within(header).queryByText('NIVRA / DESKTOP')?.textContent ?? null).toBe(index);
    expect(within(header).getByRole('heading', { level: 1 }).textContent).toBe(title);
  });

  it('goes one step back, to search and to the profile', () => {
    const shell = renderShell(['/', '/company']);
    fireEvent.click(screen.getByRole('button', { name: '返回' }));
    expect(shell.location()).toBe('/');
    fireEvent.click(screen.getByRole('button', { name: '搜索产品、案例与资料' }));
    expect(shell.location()).toBe('/search');
    // The name holds what the button shows (name and summary).
    const dealer = screen.getByRole('button', { name: '查看经销商信息：杭州旗舰店 经销商编码 HZ-001' });
    expect(dealer.getAttribute('title')).toBe('查看经销商账户');
    expect(dealer.textContent).toContain('经销商编码 HZ-001');
    fireEvent.click(dealer);
    expect(shell.location()).toBe('/profile');
  });

  it('switches the theme, showing a moon in light and a sun in dark', () => {
    renderShell(['/']);
    const themeButton = screen.getByRole('button', { name: '切换外观' });
    expect(themeButton.querySelector('[data-icon]')?.getAttribute('data-icon')).toBe('moon');
    fireEvent.click(themeButton);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem('nivra.desktop.theme')).toBe('dark');
    expect(themeButton.querySelector('[data-icon]')?.getAttribute('data-icon')).toBe('sun');
  });
});

describe('AppShell routes and shortcut', () => {
  it.each([
    ['/showroom', false, true],
    ['/case-videos', false, true],
    ['/browser', false, false],
    ['/videos', true, true],
  ])('on %s: top bar and scroll restoration %s, sidebar %s', (path, withTopBar, withSidebar) => {
    renderShell([path]);
    expect(topBar() !== null).toBe(withTopBar);
    expect(navigation() !== null).toBe(withSidebar);
    const page = screen.getByRole('main');
    expect(page.textContent).toContain('page content');
    const [pageRef, enabled] = vi.mocked(usePageScrollRestoration).mock.lastCall!;
    expect(pageRef.current).toBe(page);
    expect(enabled).toBe(withTopBar);
  });

  it.each([
    ['/browser', 'browser'],
    ['/showroom', 'shell'],
    ['/', 'shell'],
  ])('gives the title bar the scope of %s', (path, scope) => {
    installFakeHost();
    document.documentElement.setAttribute('data-desktop-platform', 'windows');
    renderShell([path]);
    expect(screen.getByRole('toolbar', { name: '窗口控制栏' }).getAttribute('data-scope')).toBe(scope);
  });

  it.each([
    ['Ctrl+K', { ctrlKey: true, key: 'k' }, true],
    ['Cmd+K', { metaKey: true, key: 'k' }, true],
    ['Ctrl+Shift+K', { ctrlKey: true, shiftKey: true, key: 'K' }, true],
    ['K alone', { key: 'k' }, false],
    ['Ctrl+Alt+K', { ctrlKey: true, altKey: true, key: 'k' }, false],
    ['Ctrl+J', { ctrlKey: true, key: 'j' }, false],
  ])('%s opens the search page: %s', (_case, keys, opens) => {
    const shell = renderShell(['/company']);
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...keys });
    act(() => {
      document.body.dispatchEvent(event);
    });
    expect(shell.location()).toBe(opens ? '/search' : '/company');
    expect(event.defaultPrevented).toBe(opens);
  });
});
