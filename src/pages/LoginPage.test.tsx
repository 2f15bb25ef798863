import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loginApp, sendAppLoginCode, type AppSession } from '../services/appAuth';
import { codeCooldownSeconds, LoginPage } from './LoginPage';
import { deferred } from '../test/deferred';

vi.mock('../services/appAuth', () => ({ loginApp: vi.fn(), sendAppLoginCode: vi.fn() }));
vi.mock('../components/shell/DesktopTitleBar', () => ({
  DesktopTitleBar: ({ scope }: { scope: string }) => <div data-testid="title-bar" data-scope={scope} />,
}));

const sendCode = vi.mocked(sendAppLoginCode);
const login = vi.mocked(loginApp);

const SESSION = { accessToken: 'a1', tokenType: 'Bearer', expiresAt: 1, user: { userId: 1 } } as unknown as AppSession;

function renderPage() {
  const onLogin = vi.fn();
  render(<LoginPage onLogin={onLogin} />);
  return {
    onLogin,
    mobile: () => screen.getByLabelText('手机号') as HTMLInputElement,
    code: () => screen.getByLabelText('短信验证码') as HTMLInputElement,
    codeButton: () => screen.getByRole('button', { name: /获取验证码|发送中|秒后重发/ }),
    form: () => screen.getByRole('heading', { name: '经销商登录' }).closest('form') as HTMLFormElement,
  };
}

/** Lets whole seconds pass, one render per second (each tick schedules the next). */
function seconds(count: number) {
  for (let second = 0; second < count; second += 1) act(() => vi.advanceTimersByTime(1000));
}

/** Lets resolved promises and the state updates after them run. */
const flush = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  sendCode.mockReset();
  login.mockReset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('codeCooldownSeconds', () => {
  it.each([
    [0.2, 1],
    [45, 45],
    [900, 300],
    [undefined, 60],
    [0, 60],
    [-3, 60],
    [Number.NaN, 60],
    [Number.POSITIVE_INFINITY, 60],
  ])('turns a retryAfter of %s into %s seconds', (retryAfter, seconds) => {
    expect(codeCooldownSeconds(retryAfter)).toBe(seconds);
  });
});

describe('LoginPage', () => {
  it('shows its texts, the login title bar and the hint while there is no error', () => {
    renderPage();
    expect(screen.getByTestId('title-bar').dataset.scope).toBe('login');
    expect(screen.getByText('仅限已授权经销商租户使用')).toBeTruthy();
    expect(screen.getByRole('button', { name: '获取验证码' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '登录并进入工作台' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['手机号', '138-0000-0001a', '13800000001'],
    ['手机号', '13800000001999', '13800000001'],
    ['短信验证码', '48 29-13x7', '482913'],
  ])('keeps only the digits typed into %s', (label, typed, kept) => {
    renderPage();
    const field = screen.getByLabelText(label) as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(kept);
  });

  it('requests a code, counts down, shows the toast for 4.5 s and moves to the code field', async () => {
    sendCode.mockResolvedValue(0.2 + 2);
    const page = renderPage();
    fireEvent.click(page.codeButton());
    expect(sendCode).not.toHaveBeenCalled();
    fireEvent.change(page.mobile(), { target: { value: '13800000001' } });
    fireEvent.click(page.codeButton());
    fireEvent.click(page.codeButton());
    expect(page.codeButton().textContent).toBe('发送中');
    await flush();

    expect(sendCode.mock.calls).toEqual([['13800000001']]);
    expect(page.codeButton().textContent).toBe('3 秒后重发');
    expect(screen.getByRole('status').textContent).toBe('验证请求已提交，若该手机号已开通，请留意短信');
    expect(document.activeElement).toBe(page.code());

    seconds(1);
    expect(page.codeButton().textContent).toBe('2 秒后重发');
    fireEvent.click(page.codeButton());
    seconds(2);
    expect(page.codeButton().textContent).toBe('获取验证码');
    expect(sendCode).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['its message', new Error('请 60 秒后再试'), '请 60 秒后再试'],
    ['its own text when the failure has none', new Error(''), '验证码发送失败'],
  ])('shows a failed code request with %s', async (_case, failure, message) => {
    sendCode.mockRejectedValue(failure);
    const page = renderPage();
    fireEvent.change(page.mobile(), { target: { value: '13800000001' } });
    fireEvent.click(page.codeButton());
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(screen.queryByText('仅限已授权经销商租户使用')).toBeNull();
    expect(page.codeButton().textContent).toBe('获取验证码');
  });

  it('forgets the code and its number when the number changes after a request', async () => {
    sendCode.mockResolvedValue(60);
    const page = renderPage();
    fireEvent.change(page.mobile(), { target: { value: '13800000001' } });
    fireEvent.click(page.codeButton());
    await flush();
    fireEvent.change(page.code(), { target: { value: '482913' } });
    fireEvent.change(page.mobile(), { target: { value: '13800000002' } });
    expect(page.code().value).toBe('');
    expect(screen.queryByRole('status')).toBeNull();

    // The code for the new number may be typed without a new request (the old one is forgotten).
    login.mockResolvedValue(SESSION);
    fireEvent.change(page.code(), { target: { value: '123456' } });
    fireEvent.submit(page.form());
    await flush();
    expect(login.mock.calls).toEqual([['13800000002', '123456']]);
  });

  it('signs in once for two quick submissions and hands the session over', async () => {
    const answer = deferred<AppSession>();
    login.mockReturnValue(answer.promise);
    const page = renderPage();
    fireEvent.change(page.mobile(), { target: { value: '13800000001' } });
    fireEvent.change(page.code(), { target: { value: '482913' } });
    fireEvent.submit(page.form());
    fireEvent.submit(page.form());
    expect(screen.getByRole('button', { name: '正在验证身份' })).toBeTruthy();
    answer.resolve(SESSION);
    await flush();
    expect(login).toHaveBeenCalledTimes(1);
    expect(page.onLogin.mock.calls).toEqual([[SESSION]]);
  });

  it.each([
    ['an incomplete number', '1380000000', '482913'],
    ['an incomplete code', '13800000001', '48291'],
  ])('does not sign in with %s', (_case, mobile, code) => {
    const page = renderPage();
    fireEvent.change(page.mobile(), { target: { value: mobile } });
    fireEvent.change(page.code(), { target: { value: code } });
    fireEvent.submit(page.form());
    expect(login).not.toHaveBeenCalled();
  });

  it.each([
    ['the server message', new Error('验证码错误或已过期'), '验证码错误或已过期'],
    ['its own text when the failure has none', 'no error object', '登录失败，请稍后重试'],
  ])('shows a failed sign-in with %s and lets the user try again', async (_case, failure, message) => {
    login.mockRejectedValueOnce(failure);
    const page = renderPage();
    fireEvent.change(page.mobile(), { target: { value: '13800000001' } });
    fireEvent.change(page.code(), { target: { value: '482913' } });
    fireEvent.submit(page.form());
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(page.onLogin).not.toHaveBeenCalled();

    fireEvent.change(page.code(), { target: { value: '482914' } });
    expect(screen.queryByRole('alert')).toBeNull();
    login.mockResolvedValueOnce(SESSION);
    fireEvent.submit(page.form());
    await flush();
    expect(page.onLogin).toHaveBeenCalledWith(SESSION);
  });
});
