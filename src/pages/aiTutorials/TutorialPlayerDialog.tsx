import { Clock, X } from 'lucide-react';
import { VideoDownloadButton } from '../../components/downloads/VideoDownloadButton';
import { useModalDialog } from '../../components/modalDialog';
import { formatTutorialDuration, type AiTutorialVideo } from '../../services/aiTutorials';

export interface TutorialPlayerDialogProps {
  video: AiTutorialVideo;
  category: string;
  failed: boolean;
  onFailed: () => void;
  onClose: () => void;
}

/** One course in a modal player with its details and the save button; Escape, the close button or the backdrop close it. */
export function TutorialPlayerDialog({ video, category, failed, onFailed, onClose }: TutorialPlayerDialogProps) {
  const { dialogRef, closeRef, onKeyDown, onBackdrop } = useModalDialog(onClose);

  return (
    <div className="tutorial-player__backdrop" onMouseDown={onBackdrop}>
      <div ref={dialogRef} className="tutorial-player" role="dialog" aria-modal="true" aria-labelledby="tutorial-player-title" onKeyDown={onKeyDown}>
        <div className="tutorial-player__stage">
          {failed ? (
            <div className="tutorial-player__failure" role="alert">
              <p className="tutorial-player__failure-title">视频暂时无法播放</p>
              <p>请检查网络后重新打开课程。</p>
            </div>
          ) : (
            <video
              key={video.videoUrl}
              className="tutorial-player__video"
              src={video.videoUrl}
              poster={video.coverUrl}
              controls
              autoPlay
              playsInline
              onError={onFailed}
            />
          )}
        </div>
        <aside className="tutorial-player__panel">
          <button ref={closeRef} type="button" className="tutorial-player__close" aria-label="关闭课程" onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
          <p className="tutorial-player__category">{category}</p>
          <h2 id="tutorial-player-title" className="tutorial-player__title">
            {video.title}
          </h2>
          <p className="tutorial-player__summary">{video.summary}</p>
          <dl className="tutorial-player__facts">
            <div>
              <dt>时长</dt>
              <dd>
                <Clock size={14} aria-hidden="true" /> {formatTutorialDuration(video.durationSeconds)}
              </dd>
            </div>
            <div>
              <dt>分辨率</dt>
              <dd>{`${video.pixelWidth} × ${video.pixelHeight}`}</dd>
            </div>
          </dl>
          {video.tags.length > 0 ? (
            <ul className="tutorial-player__tags" aria-label="课程标签">
              {video.tags.map((tag) => (
                <li key={tag}>{tag}</li>
              ))}
            </ul>
          ) : null}
          <VideoDownloadButton url={video.videoUrl} title={video.title} variant="label" className="tutorial-player__download" />
        </aside>
      </div>
    </div>
  );
}
