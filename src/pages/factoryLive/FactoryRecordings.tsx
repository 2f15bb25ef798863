import { useCallback, useRef, useState } from 'react';
import { Clapperboard, Play } from 'lucide-react';
import { ContentLoading, ContentRefreshStatus, ErrorState } from '../../components/loading';
import { useAsyncData } from '../../hooks/useAsyncData';
import {
  FACTORY_RECORDINGS_MODULE,
  factoryRecordingFormatLabel,
  factoryRecordingIndexLabel,
  loadFactoryRecordings,
  type FactoryRecording,
} from '../../services/factoryRecordings';
import { RecordingDialog } from './RecordingDialog';
import { ProgressiveImage } from '../../components/media/ProgressiveImage';

/** The lower half of the factory live page: recorded factory films, played in a dialog. */
export function FactoryRecordings() {
  const recordings = useAsyncData(loadFactoryRecordings, FACTORY_RECORDINGS_MODULE);
  const [open, setOpen] = useState<FactoryRecording | null>(null);
  const opener = useRef<HTMLButtonElement | null>(null);

  const close = useCallback(() => {
    setOpen(null);
    // Focus goes back to the card that opened the dialog.
    requestAnimationFrame(() => opener.current?.focus());
  }, []);

  let body;
  if (recordings.loading && !recordings.data) {
    body = <ContentLoading variant="videos" videoLayout="recordings" label="正在准备工厂实录" header={false} filters={false} embedded />;
  } else if (!recordings.data) {
    body = <ErrorState message="工厂录播目录暂时不可用" onRetry={recordings.retry} />;
  } else if (recordings.data.recordings.length === 0) {
    body = <p className="factory-recordings__empty">暂未发布工厂实录</p>;
  } else {
    body = (
      <ul className="factory-recordings__list">
        {recordings.data.recordings.map((recording, index) => (
          <li key={recording.id}>
            <button
              type="button"
              className="factory-recordings__card surface-card"
              onClick={(event) => {
                opener.current = event.currentTarget;
                setOpen(recording);
              }}
            >
              <span className="factory-recordings__poster">
                <ProgressiveImage className="factory-recordings__image" src={recording.posterUrl} alt="" loading="lazy" />
                <span className="factory-recordings__format">{factoryRecordingFormatLabel(recording.aspectRatio)}</span>
                <span className="factory-recordings__play" aria-hidden="true">
                  <Play size={20} />
                </span>
              </span>
              <span className="factory-recordings__meta">
                <span className="factory-recordings__index">{factoryRecordingIndexLabel(index)}</span>
                <span className="factory-recordings__title">{recording.title}</span>
                {recording.subtitle !== '' ? <span className="factory-recordings__subtitle">{recording.subtitle}</span> : null}
                {recording.duration !== '' ? <span className="factory-recordings__duration">{recording.duration}</span> : null}
              </span>
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <section className="factory-recordings" aria-labelledby="factory-recordings-title">
      <header className="factory-recordings__header">
        <Clapperboard size={18} aria-hidden="true" />
        <h2 id="factory-recordings-title" className="factory-recordings__heading">
          工厂实录
        </h2>
      </header>
      <ContentRefreshStatus state={recordings} />
      {body}
      {open ? <RecordingDialog recording={open} onClose={close} /> : null}
    </section>
  );
}
