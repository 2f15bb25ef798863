import { Download, LoaderCircle } from 'lucide-react';
import { isDownloadRunning, useVideoDownload, videoDownloadProgressText } from '../../app/videoDownloadState';
import '../../styles/video-download.css';

export interface VideoDownloadButtonProps {
  url: string;
  title: string;
  /** "icon": the icon alone; "label": the icon with the text beside it. */
  variant?: 'icon' | 'label';
  className?: string;
}

/** Saves a video through the application's download tracker; every button waits while one runs. */
export function VideoDownloadButton({ url, title, variant = 'icon', className }: VideoDownloadButtonProps) {
  const tracker = useVideoDownload();
  if (!tracker) throw new Error('VideoDownloadButton must be used inside VideoDownloadProvider');
  const { state, start } = tracker;
  const busy = isDownloadRunning(state);
  const mine = busy && state.url === url;
  const label = mine
    ? state.phase === 'choosing'
      ? '选择保存位置'
      : videoDownloadProgressText(state.progress)
    : busy
      ? '已有视频正在下载'
      : '下载视频';
  const Icon = mine ? LoaderCircle : Download;
  const classes = ['video-download-button', `is-${variant}`, className].filter(Boolean).join(' ');
  return (
    <button
      type="button"
      className={classes}
      disabled={busy}
      aria-label={`${label}：${title}`}
      title={variant === 'icon' ? label : undefined}
      onClick={() => void start(url, title)}
    >
      <Icon className={mine ? 'video-download-spinner' : undefined} size={18} aria-hidden="true" />
      {variant === 'label' ? <span className="video-download-button__label">{label}</span> : null}
    </button>
  );
}
