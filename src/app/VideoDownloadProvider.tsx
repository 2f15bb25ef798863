import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { CircleAlert, CircleCheck, LoaderCircle, X } from 'lucide-react';
import { downloadVideo } from '../services/videoDownload';
import {
  VIDEO_DOWNLOAD_DISMISS_MS,
  VideoDownloadContext,
  isDownloadRunning,
  videoDownloadErrorText,
  videoDownloadProgressText,
  type DownloadState,
  type VideoDownloadContextValue,
} from './videoDownloadState';
import '../styles/video-download.css';

const IDLE: DownloadState = { phase: 'idle' };

/**
 * Saves one video at a time for the whole UI and shows a floating notice with its progress and
 * outcome. Its state outlives page changes, so a download started on one page keeps reporting
 * while the user browses elsewhere.
 */
export function VideoDownloadProvider({ children }: { children?: ReactNode }) {
  const [state, setState] = useState<DownloadState>(IDLE);
  const running = useRef(false);
  const dismissTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelDismiss = useCallback(() => {
    if (dismissTimer.current !== null) clearTimeout(dismissTimer.current);
    dismissTimer.current = null;
  }, []);

  const scheduleDismiss = useCallback(() => {
    cancelDismiss();
    dismissTimer.current = setTimeout(() => {
      dismissTimer.current = null;
      if (!running.current) setState(IDLE);
    }, VIDEO_DOWNLOAD_DISMISS_MS);
  }, [cancelDismiss]);

  const dismiss = useCallback(() => {
    cancelDismiss();
    if (!running.current) setState(IDLE);
  }, [cancelDismiss]);

  const start = useCallback(
    async (url: string, title: string) => {
      if (running.current) return;
      running.current = true;
      cancelDismiss();
      setState({ phase: 'choosing', url, title });
      try {
        const result = await downloadVideo({
          url,
          title,
          onProgress: (progress) => setState({ phase: 'downloading', url, title, progress }),
        });
        if (result.cancelled) {
          setState(IDLE);
        } else {
          setState({ phase: 'succeeded', url, title, ...(result.fileName !== undefined ? { fileName: result.fileName } : {}) });
          scheduleDismiss();
        }
      } catch (failure) {
        setState({ phase: 'failed', url, title, error: videoDownloadErrorText(failure) });
        scheduleDismiss();
      } finally {
        running.current = false;
      }
    },
    [cancelDismiss, scheduleDismiss],
  );

  useEffect(() => cancelDismiss, [cancelDismiss]);

  const value = useMemo<VideoDownloadContextValue>(() => ({ state, start, dismiss }), [state, start, dismiss]);
  return (
    <VideoDownloadContext.Provider value={value}>
      {children}
      <VideoDownloadNotice state={state} onDismiss={dismiss} />
    </VideoDownloadContext.Provider>
  );
}

function noticeLines(state: DownloadState): [string, string] {
  switch (state.phase) {
    case 'choosing':
      return ['请选择保存位置', state.title ?? ''];
    case 'downloading':
      return [videoDownloadProgressText(state.progress), '请保持客户端运行，下载完成后会自动保存'];
    case 'succeeded':
      return ['视频已保存', state.fileName ?? state.title ?? ''];
    default:
      return ['视频保存失败', state.error ?? ''];
  }
}

function VideoDownloadNotice({ state, onDismiss }: { state: DownloadState; onDismiss: () => void }) {
  if (state.phase === 'idle') return null;
  const failed = state.phase === 'failed';
  const [headline, detail] = noticeLines(state);
  const Icon = isDownloadRunning(state) ? LoaderCircle : failed ? CircleAlert : CircleCheck;
  return (
    <div
      className={`video-download-notice is-${state.phase}`}
      role={failed ? 'alert' : 'status'}
      aria-live={failed ? 'assertive' : 'polite'}
    >
      <Icon
        className={`video-download-notice__icon${isDownloadRunning(state) ? ' video-download-spinner' : ''}`}
        size={20}
        aria-hidden="true"
      />
      <div className="video-download-notice__text">
        <p className="video-download-notice__headline">{headline}</p>
        <p className="video-download-notice__detail">{detail}</p>
      </div>
      {state.phase === 'succeeded' || failed ? (
        <button type="button" className="video-download-notice__close" aria-label="关闭下载提示" onClick={onDismiss}>
          <X size={16} aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}

export { useVideoDownload, type DownloadState, type VideoDownloadContextValue } from './videoDownloadState';
