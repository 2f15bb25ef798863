import { useEffect, useId, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { KeyRound, ShieldCheck, Smartphone } from 'lucide-react';
import { DesktopTitleBar } from '../components/shell/DesktopTitleBar';
import { loginApp, sendAppLoginCode, type AppSession } from '../services/appAuth';
import './LoginPage.css';

export const MOBILE_LENGTH = 11;
export const CODE_LENGTH = 6;
/** Seconds until a new code may be requested when the server names no (usable) wait. */
export const DEFAULT_CODE_COOLDOWN_SECONDS = 60;
export const MAXIMUM_CODE_COOLDOWN_SECONDS = 300;
export const TOAST_DURATION_MS = 4500;

const TEXT = Object.freeze({
  heading: '经销商登录',
  mobileLabel: '手机号',
  codeLabel: '短信验证码',
  hint: '仅限已授权经销商租户使用',
  requestCode: '获取验证码',
  sendingCode: '发送中',
  resendSuffix: ' 秒后重发',
  submit: '登录并进入工作台',
  submitting: '正在验证身份',
  codeRequested: '验证请求已提交，若该手机号已开通，请留意短信',
  codeFailed: '验证码发送失败',
  mobileChanged: '手机号已变更，请重新获取验证码',
  loginFailed: '登录失败，请稍后重试',
});

/** Digits only, at most `length` of them. */
export function digitsOnly(value: string, length: number): string {
  return value.replace(/\D+/g, '').slice(0, length);
}

/** The countdown for the server's `retryAfter`: whole seconds, at most 300, 60 when unusable. */
export function codeCooldownSeconds(retryAfter: unknown): number {
  if (typeof retryAfter !== 'number' || !Number.isFinite(retryAfter) || retryAfter <= 0) return DEFAULT_CODE_COOLDOWN_SECONDS;
  return Math.min(Math.ceil(retryAfter), MAXIMUM_CODE_COOLDOWN_SECONDS);
}

function failureMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message.trim() !== '' ? error.message : fallback;
}

interface Toast {
  id: number;
  message: string;
}

export interface LoginPageProps {
  /** Receives the new session after a successful sign-in. */
  onLogin: (session: AppSession) => void;
}

/** Sign-in of a dealer employee with a mobile number and an SMS verification code. */
export function LoginPage({ onLogin }: LoginPageProps) {
  const [mobile, setMobile] = useState('');
  const [code, setCode] = useState('');
  const [countdown, setCountdown] = useState(0);
  const [sentMobile, setSentMobile] = useState('');
  const [error, setError] = useState('');
  const [toast, setToast] = useState<Toast | null>(null);
  const [isSubmitting, setIsSubmitting] = useState(false);
  const [isSendingCode, setIsSendingCode] = useState(false);
  // Set before any asynchronous step, so a double click cannot start a second request.
  const submitLock = useRef(false);
  const sendLock = useRef(false);
  const toastSequence = useRef(0);
  const codeInput = useRef<HTMLInputElement>(null);
  const feedbackId = useId();
  const mobileId = useId();
  const codeId = useId();

  const mobileValid = mobile.length === MOBILE_LENGTH;
  const codeValid = code.length === CODE_LENGTH;

  useEffect(() => {
    if (countdown <= 0) return undefined;
    const timer = setTimeout(() => setCountdown((seconds) => Math.max(0, seconds - 1)), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  useEffect(() => {
    if (!toast) return undefined;
    const shown = toast.id;
    const timer = setTimeout(() => setToast((current) => (current?.id === shown ? null : current)), TOAST_DURATION_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const showToast = (message: string) => {
    toastSequence.current += 1;
    setToast({ id: toastSequence.current, message });
  };

  const onMobileChange = (event: ChangeEvent<HTMLInputElement>) => {
    const next = digitsOnly(event.target.value, MOBILE_LENGTH);
    setMobile(next);
    setError('');
    if (sentMobile !== '' && next !== sentMobile) {
      setCode('');
      setSentMobile('');
      setToast(null);
    }
  };

  const onCodeChange = (event: ChangeEvent<HTMLInputElement>) => {
    setCode(digitsOnly(event.target.value, CODE_LENGTH));
    setError('');
  };

  const requestCode = async () => {
    if (sendLock.current || submitLock.current || countdown > 0 || !mobileValid) return;
    sendLock.current = true;
    setIsSendingCode(true);
    setError('');
    const requestedFor = mobile;
    try {
      const retryAfter = await sendAppLoginCode(requestedFor);
      setCountdown(codeCooldownSeconds(retryAfter));
      setSentMobile(requestedFor);
      showToast(TEXT.codeRequested);
      codeInput.current?.focus();
    } catch (failure) {
      setError(failureMessage(failure, TEXT.codeFailed));
    } finally {
      sendLock.current = false;
      setIsSendingCode(false);
    }
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (submitLock.current || sendLock.current || !mobileValid || !codeValid) return;
    if (sentMobile !== '' && sentMobile !== mobile) {
      setError(TEXT.mobileChanged);
      return;
    }
    submitLock.current = true;
    setIsSubmitting(true);
    setError('');
    try {
      const session = await loginApp(mobile.trim(), code.trim());
      onLogin(session);
    } catch (failure) {
      setError(failureMessage(failure, TEXT.loginFailed));
    } finally {
      submitLock.current = false;
      setIsSubmitting(false);
    }
  };

  const codeButtonLabel = isSendingCode ? TEXT.sendingCode : countdown > 0 ? `${countdown}${TEXT.resendSuffix}` : TEXT.requestCode;
  const codeButtonDisabled = isSendingCode || isSubmitting || countdown > 0 || !mobileValid;
  const submitDisabled = isSubmitting || isSendingCode || !mobileValid || !codeValid;

  return (
    <div className="login-page">
      <DesktopTitleBar scope="login" />
      <aside className="login-hero">
        <div className="login-hero__art" aria-hidden="true">
          <span className="login-hero__panel login-hero__panel--tall" />
          <span className="login-hero__panel login-hero__panel--wide" />
          <span className="login-hero__panel login-hero__panel--low" />
          <span className="login-hero__light" />
        </div>
        <div className="login-hero__brand">
          <img className="login-hero__logo" src="/assets/brand/nivra-logo.png" alt="NIVRA 尼芙拉" width={204} height={48} draggable={false} />
          <p className="login-hero__line">全屋定制 · 数字展厅</p>
        </div>
      </aside>

      <main className="login-panel" aria-label="NIVRA 尼芙拉数字展厅">
        <form className="login-form" onSubmit={submit} noValidate aria-labelledby={`${feedbackId}-heading`}>
          <p className="login-form__index">NIVRA / DEALER</p>
          <h1 className="login-form__heading" id={`${feedbackId}-heading`}>
            {TEXT.heading}
          </h1>

          <label className="login-field" htmlFor={mobileId}>
            <span className="login-field__label">{TEXT.mobileLabel}</span>
            <span className="login-field__control">
              <Smartphone className="login-field__icon" size={18} strokeWidth={1.65} aria-hidden="true" />
              <input
                id={mobileId}
                className="login-field__input"
                type="tel"
                inputMode="numeric"
                autoComplete="tel"
                value={mobile}
                onChange={onMobileChange}
                aria-describedby={feedbackId}
              />
            </span>
          </label>

          <label className="login-field" htmlFor={codeId}>
            <span className="login-field__label">{TEXT.codeLabel}</span>
            <span className="login-field__control login-field__control--with-action">
              <KeyRound className="login-field__icon" size={18} strokeWidth={1.65} aria-hidden="true" />
              <input
                id={codeId}
                ref={codeInput}
                className="login-field__input"
                type="text"
                inputMode="numeric"
                autoComplete="one-time-code"
                value={code}
                onChange={onCodeChange}
                aria-describedby={feedbackId}
              />
              <button type="button" className="login-field__action" onClick={() => void requestCode()} disabled={codeButtonDisabled}>
                {codeButtonLabel}
              </button>
            </span>
          </label>

          <div className="login-form__feedback" id={feedbackId}>
            {error !== '' ? (
              <p className="login-form__error" role="alert">
                {error}
              </p>
            ) : (
              <p className="login-form__hint">
                <ShieldCheck size={15} strokeWidth={1.65} aria-hidden="true" />
                {TEXT.hint}
              </p>
            )}
          </div>

          <button type="submit" className="login-form__submit" disabled={submitDisabled} aria-busy={isSubmitting || undefined}>
            {isSubmitting ? TEXT.submitting : TEXT.submit}
          </button>
        </form>

        {toast && (
          <div className="login-toast" role="status" key={toast.id}>
            {toast.message}
          </div>
        )}
      </main>
    </div>
  );
}
