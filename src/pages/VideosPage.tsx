// Brand videos "品牌视频": a featured card and a two-column grid of brand films; a card opens the
// full-window player, which can save the film through the application's download tracker.

import { useEffect, useMemo, useRef, useState } from 'react';
import { Play } from 'lucide-react';
import { useAsyncData } from '../hooks/useAsyncData';
import { ContentLoading, ContentRefreshStatus } from '../components/loading';
import { ProgressiveImage } from '../components/media/ProgressiveImage';
import { loadVideoContent } from './pageContentLoaders';
import { BrandVideoPlayer } from './videos/BrandVideoPlayer';
import { brandFilms, filmCountText, filmLabel, type BrandFilm } from './videos/brandVideoRules';
import './VideosPage.css';

/** Cards whose covers load at once. */
const EAGER_COVERS = 3;

export function VideosPage() {
  const state = useAsyncData(loadVideoContent, 'videos');
  const films = useMemo(() => (state.data ? brandFilms(state.data.brandVideos) : []), [state.data]);
  const [openId, setOpenId] = useState<string | null>(null);
  const openFilm = openId === null ? undefined : films.find((film) => film.id === openId);
  const triggerRef = useRef<HTMLButtonElement | null>(null);

  // The player closes by itself when its film is no longer in the data.
  useEffect(() => {
    if (openId !== null && !openFilm) setOpenId(null);
  }, [openId, openFilm]);

  const close = () => {
    setOpenId(null);
    const trigger = triggerRef.current;
    if (trigger?.isConnected) trigger.focus({ preventScroll: true });
  };

  return (
    <div className="brand-videos">
      <header className="brand-videos__heading">
        <p className="page-heading__eyebrow">NIVRA · BRAND FILMS</p>
        <h2 className="page-heading__title">品牌视频</h2>
        <p className="page-heading__lead">以影像进入尼芙拉的品牌理念、材料体系与智造现场。</p>
        <div className="brand-videos__meta">
          {state.data ? <span className="brand-videos__count">{filmCountText(films.length)}</span> : null}
          <ContentRefreshStatus state={state} error={state.refreshError ?? state.error} />
        </div>
      </header>
      {state.loading ? <ContentLoading variant="videos" videoLayout="featured" header={false} filters={false} embedded label="正在准备品牌视频" /> : null}
      <div className="brand-videos__grid">
        {films.map((film, index) => (
          <BrandFilmCard
            key={film.id}
            film={film}
            index={index}
            onOpen={(button) => {
              triggerRef.current = button;
              setOpenId(film.id);
            }}
          />
        ))}
      </div>
      {openFilm ? <BrandVideoPlayer key={openFilm.id} film={openFilm} onClose={close} /> : null}
    </div>
  );
}

function BrandFilmCard({ film, index, onOpen }: { film: BrandFilm; index: number; onOpen(button: HTMLButtonElement): void }) {
  return (
    <button type="button" className={`brand-film-card${index === 0 ? ' is-featured' : ''}`} onClick={(event) => onOpen(event.currentTarget)}>
      <ProgressiveImage className="brand-film-card__cover" src={film.cover} alt="" loading={index < EAGER_COVERS ? 'eager' : 'lazy'} />
      <span className="brand-film-card__shade" aria-hidden="true" />
      <span className="brand-film-card__play" aria-hidden="true">
        <Play size={index === 0 ? 26 : 20} />
      </span>
      <span className="brand-film-card__text">
        <span className="brand-film-card__label">{filmLabel(index)}</span>
        <span className="brand-film-card__title">{film.title}</span>
        {film.subtitle ? <span className="brand-film-card__subtitle">{film.subtitle}</span> : null}
        {film.duration ? <span className="brand-film-card__duration">{film.duration}</span> : null}
      </span>
    </button>
  );
}
