import { useEffect, useRef, useState } from 'react';
import { RotateCw, X } from 'lucide-react';
import { useModalDialog } from '../../components/modalDialog';
import { isHlsMediaUrl, versionFactoryVodRequest, type FactoryRecording } from '../../services/factoryRecordings';
import { HlsUnsupportedError, playsHlsNatively, startHlsPlayback, type HlsPlayback } from './hlsPlayback';

const TEXT = {
  loading: '正在加载工厂实录',
  unsupported: '当前设备不支持此视频格式',
  failed: '视频暂时无法播放，请检查网络后重试',
  initFailed: '视频播放器初始化失败，请重试',
  replay: '重新播放',
  close: '关闭',
} as const;

export interface RecordingDialogProps {
  recording: FactoryRecording;
  onClose: () => void;
}

/** A modal player of one recorded film: Escape, the close button or the backdrop close it. */
export function RecordingDialog({ recording, onClose }: RecordingDialogProps) {
  const { dialogRef, closeRef, onKeyDown, onBackdrop } = useModalDialog(onClose);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  // One playback attempt per film and per "重新播放".
  useEffect(() => {
    const video = videoRef.current;
    if (!video) return undefined;
    let active = true;
    let playback: HlsPlayback | null = null;
    setLoading(true);
    setError(null);
    const fail = (message: string) => {
      if (!active) return;
      setError(message);
      setLoading(false);
    };
    const ready = () => {
      if (active) setLoading(false);
    };
    const waiting = () => {
      if (active && video.error === null) setLoading(true);
    };
    const mediaError = () => fail(TEXT.failed);
    const readyEvents = ['canplay', 'loadeddata', 'playing'] as const;
    for (const name of readyEvents) video.addEventListener(name, ready);
    video.addEventListener('waiting', waiting);
    video.addEventListener('stalled', waiting);
    video.addEventListener('error', mediaError);

    const url = recording.mediaUrl;
    if (!isHlsMediaUrl(url) || playsHlsNatively(video)) {
      video.src = isHlsMediaUrl(url) ? versionFactoryVodRequest(url) : url;
      video.play()?.catch(() => {});
    } else {
      startHlsPlayback(video, url, { rewriteUrl: versionFactoryVodRequest, onFatal: () => fail(TEXT.failed) }).then(
        (started) => {
          if (active) playback = started;
          else started.destroy();
        },
        (reason: unknown) => fail(reason instanceof HlsUnsupportedError ? TEXT.unsupported : TEXT.initFailed),
      );
    }

    return () => {
      active = false;
      for (const name of readyEvents) video.removeEventListener(name, ready);
      video.removeEventListener('waiting', waiting);
      video.removeEventListener('stalled', waiting);
      video.removeEventListener('error', mediaError);
      playback?.destroy();
      video.pause();
      video.removeAttribute('src');
      video.load();
    };
  }, [recording.mediaUrl, attempt]);

  return (
    <div className="recording-dialog__backdrop modal-layer" onMouseDown={onBackdrop} data-testid="recording-dialog-backdrop">
      <div
        ref={dialogRef}
        className="recording-dialog modal-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="recording-dialog-title"
        onKeyDown={onKeyDown}
      >
        <header className="recording-dialog__header">
          <div>
            <h2 id="recording-dialog-title" className="recording-dialog__title">
              {recording.title}
            </h2>
            {recording.subtitle !== '' ? <p className="recording-dialog__subtitle">{recording.subtitle}</p> : null}
          </div>
          <button ref={closeRef} type="button" className="recording-dialog__close" onClick={onClose} aria-label={TEXT.close}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="recording-dialog__stage">
          <video ref={videoRef} className="recording-dialog__video" controls playsInline poster={recording.posterUrl} data-testid="recording-video" />
          {loading && error === null ? (
            <div className="recording-dialog__note" role="status">
              <span className="factory-live__spinner" aria-hidden="true" />
              {TEXT.loading}
            </div>
          ) : null}
          {error !== null ? (
            <div className="recording-dialog__note recording-dialog__note--error" role="alert">
              <p>{error}</p>
              <button type="button" className="factory-live__primary" onClick={() => setAttempt((value) => value + 1)}>
                <RotateCw size={16} aria-hidden="true" />
                {TEXT.replay}
              </button>
            </div>
          ) : null}
        </div>
      </div>
    </div>
  );
}
