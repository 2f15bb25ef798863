// The update provider's phases, constants and the texts each phase shows.

import { createContext, useContext } from 'react';

export type DesktopUpdatePhase =
  | 'idle'
  | 'checking'
  | 'latest'
  | 'available'
  | 'downloading'
  | 'installing'
  | 'restarting'
  | 'restartRequired'
  | 'error'
  | 'preview';

export type DesktopUpdateTone = 'neutral' | 'success' | 'error';
export type DesktopUpdateCheckSource = 'automatic' | 'manual';

export const DESKTOP_UPDATE_AUTO_DELAY_MS = 8_000;
export const DESKTOP_UPDATE_NO_UPDATE_INTERVAL_MS = 86_400_000;
export const DESKTOP_UPDATE_CHECK_TIMEOUT_MS = 20_000;
export const DESKTOP_UPDATE_DOWNLOAD_TIMEOUT_MS = 900_000;
export const DESKTOP_UPDATE_NOTES_LIMIT = 4_000;
export const DESKTOP_UPDATE_NO_UPDATE_KEY = 'nivra.desktop.update.last-no-update-at';

export const DESKTOP_UPDATE_TEXT = Object.freeze({
  checkFailed: '暂时无法连接更新服务，请稍后重试',
  installFailed: '更新未完成，请检查网络后重试',
  relaunchFailed: '更新已安装，请关闭并重新打开应用',
  unreachable: '暂时无法连接更新服务',
});

/** What the provider offers to the rest of the UI through `useDesktopUpdate()`. */
export interface DesktopUpdateContextValue {
  currentVersion: string;
  availableVersion: string | null;
  hasUpdate: boolean;
  phase: DesktopUpdatePhase;
  /** 0–100, or null when unknown. */
  progress: number | null;
  statusText: string;
  statusTone: DesktopUpdateTone;
  isBusy: boolean;
  actionLabel: string;
  releaseNotes: string;
  errorMessage: string | null;
  promptOpen: boolean;
  checkForUpdates(source?: DesktopUpdateCheckSource): Promise<void>;
  installUpdate(): Promise<void>;
  dismissPrompt(): void;
}

export const DesktopUpdateContext = createContext<DesktopUpdateContextValue | null>(null);

export function useDesktopUpdate(): DesktopUpdateContextValue {
  const value = useContext(DesktopUpdateContext);
  if (!value) throw new Error('useDesktopUpdate must be used inside DesktopUpdateProvider');
  return value;
}

export function isBusyPhase(phase: DesktopUpdatePhase): boolean {
  return phase === 'checking' || phase === 'downloading' || phase === 'installing' || phase === 'restarting';
}

/** The prompt can be dismissed only while nothing runs. */
export function canDismissPhase(phase: DesktopUpdatePhase): boolean {
  return phase === 'available' || phase === 'error' || phase === 'restartRequired';
}

function downloadingText(progress: number | null): string {
  return progress === null ? '正在下载更新' : `正在下载更新 ${Math.round(progress)}%`;
}

export function updateStatusText(
  phase: DesktopUpdatePhase,
  availableVersion: string | null,
  progress: number | null,
  error: string | null,
): string {
  switch (phase) {
    case 'idle':
      return '启动后自动检查';
    case 'checking':
      return '正在检查';
    case 'latest':
      return '当前已是最新版本';
    case 'available':
      return `发现新版本 ${availableVersion ?? ''}`.trim();
    case 'downloading':
      return downloadingText(progress);
    case 'installing':
      return '正在完成安装';
    case 'restarting':
      return '更新已安装，正在重新启动';
    case 'restartRequired':
      return '更新已安装，请重新启动';
    case 'error':
      return error ?? DESKTOP_UPDATE_TEXT.unreachable;
    case 'preview':
      return '网页预览模式不检查客户端更新';
  }
}

export function updateStatusTone(phase: DesktopUpdatePhase): DesktopUpdateTone {
  if (phase === 'latest' || phase === 'available' || phase === 'restarting' || phase === 'restartRequired') return 'success';
  return phase === 'error' ? 'error' : 'neutral';
}

export function updateActionLabel(phase: DesktopUpdatePhase, hasUpdate: boolean): string {
  if (phase === 'restartRequired') return '重新启动';
  if (phase === 'error' && hasUpdate) return '重新尝试';
  return '立即更新';
}

/** The dialog's detail line and primary button by phase. */
export function promptTexts(phase: DesktopUpdatePhase, progress: number | null): { detail: string; primary: string } {
  switch (phase) {
    case 'downloading':
      return { detail: downloadingText(progress), primary: '正在下载' };
    case 'installing':
      return { detail: '正在完成安装', primary: '正在安装' };
    case 'restarting':
      return { detail: '更新已安装，正在重新启动', primary: '正在重启' };
    case 'restartRequired':
      return { detail: '更新已安装，请重新启动应用', primary: '重新启动' };
    case 'error':
      return { detail: '更新未完成', primary: '重新尝试' };
    default:
      return { detail: '正式版本已准备就绪', primary: '立即更新' };
  }
}

/** Release notes trimmed and cut to the limit. */
export function cutReleaseNotes(notes: string | undefined): string {
  return (notes ?? '').trim().slice(0, DESKTOP_UPDATE_NOTES_LIMIT);
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Whether a no-update result younger than 24 hours is stored (storage failures: no). */
export function recentNoUpdate(now: number, storage: Storage | null = localStorageOrNull()): boolean {
  try {
    const stored = Number(storage?.getItem(DESKTOP_UPDATE_NO_UPDATE_KEY) ?? NaN);
    return Number.isFinite(stored) && stored > 0 && now - stored < DESKTOP_UPDATE_NO_UPDATE_INTERVAL_MS;
  } catch {
    return false;
  }
}

export function storeNoUpdate(now: number, storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.setItem(DESKTOP_UPDATE_NO_UPDATE_KEY, String(now));
  } catch {
    // the 24-hour rule then simply does not apply
  }
}

export function forgetNoUpdate(storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.removeItem(DESKTOP_UPDATE_NO_UPDATE_KEY);
  } catch {
    // as above
  }
}

/** Whether an element of the document is in element fullscreen (a video, the showroom stage). */
export function isElementFullscreen(): boolean {
  if (typeof document === 'undefined') return false;
  const doc = document as Document & { webkitFullscreenElement?: Element | null };
  return Boolean(doc.fullscreenElement ?? doc.webkitFullscreenElement);
}
