// Route page "AI 学习中心": short video courses on the AI design workspaces, filtered by topic
// and played in a dialog from which the video can be saved.

import { useCallback, useRef, useState } from 'react';
import { GraduationCap, Play } from 'lucide-react';
import { ContentLoading, ContentRefreshStatus, ErrorState } from '../components/loading';
import { ProgressiveImage } from '../components/media/ProgressiveImage';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import { AI_TUTORIAL_MODULE, formatTutorialDuration, loadAiTutorialCatalog, type AiTutorialVideo } from '../services/aiTutorials';
import { TutorialPlayerDialog } from './aiTutorials/TutorialPlayerDialog';
import { ALL_TOPICS, catalogStatus, categoryTitle, courseIndex, effectiveTopic, videosOfTopic } from './aiTutorials/tutorialView';
import '../styles/controls.css';
import './aiTutorials/aiTutorials.css';

export function AiTutorialsPage() {
  const state = useAsyncData(loadAiTutorialCatalog, AI_TUTORIAL_MODULE);
  const [storedTopic, setTopic] = usePageState('ai-learning:category', ALL_TOPICS);
  const [selected, setSelected] = useState<AiTutorialVideo | null>(null);
  const [failed, setFailed] = useState(false);
  const opener = useRef<HTMLButtonElement | null>(null);

  const close = useCallback(() => {
    setSelected(null);
    requestAnimationFrame(() => opener.current?.focus());
  }, []);

  if (state.loading && !state.data) return <ContentLoading variant="videos" videoAspect="portrait" label="正在准备教学课程" title="AI 学习中心" />;
  if (!state.data) {
    return (
      <section className="tutorials-page">
        <ErrorState message="课程目录暂时不可用" onRetry={state.retry} />
      </section>
    );
  }

  const { data: catalog, source } = state.data;
  const topic = effectiveTopic(catalog, storedTopic);
  const videos = videosOfTopic(catalog, topic);
  const topics = [{ id: ALL_TOPICS, title: '全部' }, ...catalog.categories];

  return (
    <section className="tutorials-page" aria-labelledby="tutorials-title">
      <header className="tutorials-page__header">
        <p className="tutorials-page__eyebrow">
          <GraduationCap size={16} aria-hidden="true" /> NIVRA AI Academy
        </p>
        <h1 id="tutorials-title" className="tutorials-page__title">
          {catalog.title}
        </h1>
        <p className="tutorials-page__summary">
          <span className="tutorials-page__count">{catalog.videos.length}</span> 节精选课程
          <span className="tutorials-page__status">{catalogStatus(state.loading, source)}</span>
        </p>
      </header>
      <div className="tutorials-page__topics" role="group" aria-label="课程主题">
        {topics.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className="chip"
            aria-pressed={entry.id === topic}
            onClick={() => setTopic(entry.id)}
          >
            {entry.title}
          </button>
        ))}
      </div>
      <ContentRefreshStatus state={state} />
      {videos.length === 0 ? (
        <p className="tutorials-page__empty">当前主题暂无课程</p>
      ) : (
        <ul className="tutorials-grid">
          {videos.map((video, index) => (
            <li key={video.id}>
              <button
                type="button"
                className="tutorial-card"
                onClick={(event) => {
                  opener.current = event.currentTarget;
                  setFailed(false);
                  setSelected(video);
                }}
              >
                <span className="tutorial-card__cover">
                  <ProgressiveImage className="tutorial-card__image" src={video.coverUrl} alt="" loading="lazy" />
                  <span className="tutorial-card__duration">{formatTutorialDuration(video.durationSeconds)}</span>
                  <span className="tutorial-card__play" aria-hidden="true">
                    <Play size={20} />
                  </span>
                </span>
                <span className="tutorial-card__meta">
                  <span className="tutorial-card__line">
                    <span className="tutorial-card__category">{categoryTitle(catalog, video.platformId)}</span>
                    <span className="tutorial-card__index">{courseIndex(index)}</span>
                  </span>
                  <span className="tutorial-card__title">{video.title}</span>
                  <span className="tutorial-card__summary">{video.summary}</span>
                  {video.tags.length > 0 ? (
                    <span className="tutorial-card__tags">
                      {video.tags.slice(0, 3).map((tag) => (
                        <span key={tag} className="tutorial-card__tag">
                          {tag}
                        </span>
                      ))}
                    </span>
                  ) : null}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {selected ? (
        <TutorialPlayerDialog
          video={selected}
          category={categoryTitle(catalog, selected.platformId)}
          failed={failed}
          onFailed={() => setFailed(true)}
          onClose={close}
        />
      ) : null}
    </section>
  );
}
