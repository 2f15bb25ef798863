import { act, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearAppSession } from '../services/appAuth';
import { App } from './App';

vi.mock('../components/shell/AppShell', () => ({
  AppShell: ({ user, children }: { user: { nickname: string }; children?: ReactNode }) => (
    <div data-testid="shell" data-user={user.nickname}>
      {children}
    </div>
  ),
}));
vi.mock('../components/shell/DesktopTitleBar', () => ({ DesktopTitleBar: () => null }));
vi.mock('../components/loading/RouteLoading', () => ({ RouteLoading: () => <p>route loading</p> }));

const KEY = 'nivra.desktop.app-session';
const ALL = ['nivra.app.access', 'nivra.showroom.read', 'nivra.factory_live.view', 'nivra.knowledge.use', 'nivra.speech.use'];
const USER = { userId: 10001, tenantId: 1, dealerId: 101, nickname: '张伟', permissions: ALL };

function seedSession(permissions: string[] = ALL) {
  const record = {
    accessToken: 'a1',
    tokenType: 'Bearer',
    expiresAt: Date.now() + 30 * 60_000,
    refreshToken: 'nvr_refresh-token-0123456789abcdefghij',
    refreshExpiresAt: Date.now() + 24 * 60 * 60_000,
    user: { ...USER, permissions },
  };
  localStorage.setItem(KEY, JSON.stringify(record));
}

/** The app API as the upkeep sees it: answers by path. */
function serveApi(answer: (path: string) => { status: number; body?: unknown }) {
  const fetchMock = vi.fn(async (input: RequestInfo | URL) => {
    const path = new URL(String(input)).pathname.replace('/app/v1/nivra/', '');
    const { status, body } = answer(path);
    return new Response(body === undefined ? null : JSON.stringify(body), { status });
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

function openAt(path: string) {
  window.history.replaceState(null, '', `#${path}`);
}

beforeEach(() => {
  serveApi(() => ({ status: 200, body: USER }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  window.history.replaceState(null, '', '#/');
});

describe('App', () => {
  it('shows the login page while there is no session', () => {
    render(<App />);
    expect(screen.getByRole('heading', { name: '经销商登录' })).toBeTruthy();
    expect(screen.queryByTestId('shell')).toBeNull();
  });

  it('shows the shell with the routed page, loading its code behind the route fallback', async () => {
    seedSession();
    openAt('/company');
    render(<App />);
    expect(screen.getByTestId('shell').dataset.user).toBe('张伟');
    expect(screen.getByText('route loading')).toBeTruthy();
    expect(await screen.findByRole('navigation', { name: '公司与品牌章节' }, { timeout: 10_000 })).toBeTruthy();
  });

  it.each([
    ['the factory-live route without its permission', '/factory-live', ['nivra.showroom.read']],
    ['the knowledge route without its permission', '/knowledge', []],
    ['a path outside the route table', '/nowhere', ALL],
    ['a path in other letter case', '/Company', ALL],
  ])('sends %s to the home page in place of the history entry', async (_case, path, permissions) => {
    seedSession(permissions);
    openAt(path);
    const entries = window.history.length;
    render(<App />);
    expect(await screen.findByRole('heading', { name: '智慧体验' }, { timeout: 10_000 })).toBeTruthy();
    expect(window.location.hash).toBe('#/');
    expect(window.history.length).toBe(entries);
  });

  it('opens a gated route for an account with the permission', async () => {
    seedSession(['nivra.factory_live.view']);
    openAt('/factory-live');
    render(<App />);
    expect(await screen.findByRole('heading', { name: '工厂直播' }, { timeout: 10_000 })).toBeTruthy();
  });

  it('leaves a gated route when a revalidation takes the permission away', async () => {
    serveApi(() => ({ status: 200, body: { ...USER, permissions: ['nivra.app.access'] } }));
    seedSession();
    openAt('/showroom');
    render(<App />);
    expect(await screen.findByRole('heading', { name: '智慧体验' }, { timeout: 10_000 })).toBeTruthy();
    expect(window.location.hash).toBe('#/');
  });

  it('returns to the login page when the server has revoked the session', async () => {
    const fetchMock = serveApi((path) =>
      path === 'auth/refresh'
        ? { status: 401, body: { code: 'refresh_token_revoked', message: '登录已退出或被撤销，请重新登录' } }
        : { status: 401, body: { code: 'session_revoked' } },
    );
    seedSession();
    render(<App />);
    expect(await screen.findByRole('heading', { name: '经销商登录' })).toBeTruthy();
    expect(fetchMock.mock.calls.map(([input]) => new URL(String(input)).pathname)).toEqual([
      '/app/v1/nivra/auth/me',
      '/app/v1/nivra/auth/refresh',
    ]);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('follows a sign-out announced by the session service', async () => {
    seedSession();
    render(<App />);
    expect(await screen.findByTestId('shell')).toBeTruthy();
    act(() => clearAppSession());
    expect(screen.getByRole('heading', { name: '经销商登录' })).toBeTruthy();
  });
});
