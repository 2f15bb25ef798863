// The full-window player of one brand film: the cover behind a 16:9 frame, the video fading in
// once its first frame is there, the caption and the controls. Escape closes; Space plays and
// pauses.

import { useEffect, useRef, useState } from 'react';
import { RotateCw } from 'lucide-react';
import { toggleElementFullscreen, usePlayerKeyboard, useVideoPlayback, VideoPlayerControls } from '../../components/media/VideoPlayerControls';
import type { BrandFilm } from './brandVideoRules';

export interface BrandVideoPlayerProps {
  film: BrandFilm;
  onClose(): void;
}

export function BrandVideoPlayer({ film, onClose }: BrandVideoPlayerProps) {
  const playback = useVideoPlayback(false);
  const [frameReady, setFrameReady] = useState(false);
  const playerRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const { togglePlay } = playback;

  useEffect(() => {
    closeRef.current?.focus({ preventScroll: true });
  }, []);

  usePlayerKeyboard(playerRef, { onClose, togglePlay });

  // A retry starts a new element that shows once its own first frame is there.
  useEffect(() => setFrameReady(false), [playback.attempt]);

  return (
    <div ref={playerRef} className="video-player-overlay brand-player" role="dialog" aria-modal="true" aria-label={film.title}>
      <img className="brand-player__backdrop" src={film.cover} alt="" aria-hidden="true" decoding="async" />
      <div className="brand-player__body">
        <div className="brand-player__frame">
          {playback.failed ? (
            <button type="button" className="video-retry-button" onClick={playback.retry}>
              <RotateCw size={16} aria-hidden="true" />
              视频连接中断，重新播放
            </button>
          ) : (
            <video
              key={playback.attempt}
              ref={playback.videoRef}
              className={`brand-player__video${frameReady ? ' is-ready' : ''}`}
              src={film.videoUrl}
              poster={film.cover}
              autoPlay
              playsInline
              preload="auto"
              onLoadedData={() => setFrameReady(true)}
              onClick={togglePlay}
              {...playback.handlers}
            />
          )}
        </div>
        <div className="brand-player__bar">
          <div className="brand-player__caption">
            <p className="brand-player__eyebrow">BRAND FILM</p>
            <h2 className="brand-player__title">{film.title}</h2>
            {film.subtitle ? <p className="brand-player__subtitle">{film.subtitle}</p> : null}
          </div>
          <VideoPlayerControls
            playback={playback}
            videoUrl={film.videoUrl}
            title={film.title}
            closeLabel="关闭视频"
            closeRef={closeRef}
            onFullscreen={() => toggleElementFullscreen(playerRef.current)}
            onClose={onClose}
          />
        </div>
      </div>
    </div>
  );
}
