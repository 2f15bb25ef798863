import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { LogOut, RefreshCw, Trash2 } from 'lucide-react';
import { useDesktopUpdate } from '../app/desktopUpdateState';
import { useTheme, type ThemePreference } from '../app/ThemeProvider';
import { dealerIdentity, logoutApp, type AppUser } from '../services/appAuth';
import { clearLocalCaches, estimateCacheUsage, formatCacheSize } from '../services/localCaches';
import '../styles/buttons.css';
import '../styles/surfaces.css';
import './ProfilePage.css';
import '../styles/desktop-update.css';

export interface ProfilePageProps {
  /** The signed-in account. */
  user: AppUser;
  /** Called after the local sign-out, so the root drops its session. */
  onLogout: () => void;
}

type Tone = 'neutral' | 'success' | 'error';

const THEME_CHOICES: ReadonlyArray<{ value: ThemePreference; label: string }> = [
  { value: 'light', label: '浅色' },
  { value: 'dark', label: '深色' },
  { value: 'system', label: '跟随系统' },
];

const PENDING = '待完善';

function presentText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

/** What the cache row says about an estimate: null means the web view gave none. */
function usageText(usage: number | null): string {
  if (usage === null) return '缓存已按需管理';
  return formatCacheSize(usage) ?? '尚无可清理缓存';
}

/** Route page "个人中心": the account, appearance, local caches, software update and sign-out. */
export function ProfilePage({ user, onLogout }: ProfilePageProps) {
  const navigate = useNavigate();
  const { preference, setPreference } = useTheme();
  const update = useDesktopUpdate();
  const identity = dealerIdentity(user);
  const employee = presentText(user.nickname) ?? presentText(user.username) ?? PENDING;

  const [cacheStatus, setCacheStatus] = useState<{ text: string; tone: Tone }>({ text: '正在估算', tone: 'neutral' });
  const [clearing, setClearing] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  const signOutStarted = useRef(false);
  const mounted = useRef(true);

  const refreshEstimate = useCallback(async (keepOutcome: boolean) => {
    const usage = await estimateCacheUsage();
    if (!mounted.current) return;
    setCacheStatus((current) => (keepOutcome && current.tone !== 'neutral' ? current : { text: usageText(usage), tone: 'neutral' }));
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refreshEstimate(false);
    return () => {
      mounted.current = false;
    };
  }, [refreshEstimate]);

  const clearCaches = useCallback(async () => {
    if (clearing) return;
    setClearing(true);
    setCacheStatus({ text: '正在清理', tone: 'neutral' });
    try {
      await clearLocalCaches();
      if (!mounted.current) return;
      setCacheStatus({ text: '缓存已清理', tone: 'success' });
      await refreshEstimate(true);
    } catch {
      if (mounted.current) setCacheStatus({ text: '清理未完成，请稍后重试', tone: 'error' });
    } finally {
      if (mounted.current) setClearing(false);
    }
  }, [clearing, refreshEstimate]);

  const signOut = useCallback(() => {
    if (signOutStarted.current) return;
    signOutStarted.current = true;
    setSigningOut(true);
    // The local session is gone before the request leaves; leaving never waits for the network.
    void logoutApp();
    navigate('/', { replace: true });
    onLogout();
  }, [navigate, onLogout]);

  const updateAction = update.hasUpdate
    ? () => void update.installUpdate()
    : () => void update.checkForUpdates('manual');
  const updateLabel = update.hasUpdate ? update.actionLabel : update.isBusy ? '正在检查' : '检查更新';
  const showPercent = update.phase === 'downloading' && update.progress !== null;

  return (
    <section className="profile-page" aria-labelledby="profile-title">
      <h1 id="profile-title" className="profile-page__title">
        个人中心
      </h1>

      <div className="profile-card surface-card profile-card--account">
        <h2 className="profile-card__dealer">{identity.name}</h2>
        <dl className="profile-facts">
          <div>
            <dt>当前员工</dt>
            <dd>{employee}</dd>
          </div>
          <div>
            <dt>经销商编码</dt>
            <dd>{identity.dealerCode ?? PENDING}</dd>
          </div>
          <div>
            <dt>所属租户</dt>
            <dd>{identity.tenantName ?? PENDING}</dd>
          </div>
        </dl>
      </div>

      <div className="profile-card surface-card">
        <h2 className="profile-card__title" id="profile-theme-title">
          外观
        </h2>
        <div className="profile-theme" role="radiogroup" aria-labelledby="profile-theme-title">
          {THEME_CHOICES.map((choice) => (
            <label key={choice.value} className={`profile-theme__choice${preference === choice.value ? ' is-selected' : ''}`}>
              <input
                type="radio"
                name="profile-theme"
                value={choice.value}
                checked={preference === choice.value}
                onChange={() => setPreference(choice.value)}
              />
              {choice.label}
            </label>
          ))}
        </div>
      </div>

      <div className="profile-card surface-card profile-row">
        <div className="profile-row__text">
          <h2 className="profile-card__title">本地缓存</h2>
          <p className={`profile-status profile-status--${cacheStatus.tone}`} role="status">
            {cacheStatus.text}
          </p>
        </div>
        <button type="button" className="button-secondary" onClick={() => void clearCaches()} disabled={clearing}>
          <Trash2 aria-hidden="true" />
          清理缓存
        </button>
      </div>

      <div className="profile-card surface-card profile-row">
        <div className="profile-row__text">
          <h2 className="profile-card__title">软件更新</h2>
          <p className="profile-row__meta">当前版本 {update.currentVersion}</p>
          <p className={`profile-status profile-status--${update.statusTone}`} role="status">
            {update.statusText}
            {showPercent ? <span className="profile-status__percent"> {Math.round(update.progress ?? 0)}%</span> : null}
          </p>
        </div>
        <button
          type="button"
          className={`button-secondary${update.hasUpdate ? ' button-secondary--primary' : ''}`}
          onClick={updateAction}
          disabled={update.isBusy}
        >
          <RefreshCw aria-hidden="true" />
          {updateLabel}
        </button>
      </div>

      <div className="profile-card surface-card profile-row">
        <div className="profile-row__text">
          <h2 className="profile-card__title">账号</h2>
          <p className="profile-row__meta">退出后需要重新使用手机号验证码登录</p>
        </div>
        <button type="button" className="button-secondary profile-button--danger" onClick={signOut} disabled={signingOut}>
          <LogOut aria-hidden="true" />
          {signingOut ? '正在退出' : '退出登录'}
        </button>
      </div>
    </section>
  );
}
