// The reel player of the case videos page: one reel at a time on a stage shaped by its aspect
// ratio, over a blurred copy of its cover. The wheel, the arrow keys and the two buttons move
// through a list that was frozen when the player opened.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type WheelEvent as ReactWheelEvent } from 'react';
import { ChevronDown, ChevronLeft, ChevronRight, ChevronUp, Film, LoaderCircle, RotateCw } from 'lucide-react';
import { toggleElementFullscreen, usePlayerKeyboard, useVideoPlayback, VideoPlayerControls } from '../../components/media/VideoPlayerControls';
import type { CaseVideoItem } from '../../services/caseVideoCatalog';
import { caseVideoAspectRatio, isLandscape, reelCaptionText, steppedReelIndex } from './caseVideoRules';
import { BlurredBackdrop, preloadImage, useLoadedPicture } from '../../components/media/BlurredBackdrop';

/** Wheel movements smaller than this are ignored. */
export const REEL_WHEEL_THRESHOLD = 18;
/** After a move by wheel, further wheel input is ignored this long. */
export const REEL_WHEEL_LOCK_MS = 620;

export interface CaseReelPlayerProps {
  /** The list frozen when the player opened. */
  videos: readonly CaseVideoItem[];
  initialIndex: number;
  categoryById: ReadonlyMap<string, string>;
  muted: boolean;
  onMutedChange(muted: boolean): void;
  onClose(): void;
}

export function CaseReelPlayer({ videos, initialIndex, categoryById, muted, onMutedChange, onClose }: CaseReelPlayerProps) {
  const [index, setIndex] = useState(() => Math.min(Math.max(0, initialIndex), videos.length - 1));
  const [ready, setReady] = useState(false);
  const playback = useVideoPlayback(muted);
  const playerRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const wheelLockedUntil = useRef(0);
  const video = videos[index]!;
  const length = videos.length;
  const { togglePlay, reset } = playback;

  const move = useCallback(
    (step: -1 | 1) => {
      setIndex((current) => steppedReelIndex(current, step, length));
    },
    [length],
  );

  useEffect(() => {
    closeRef.current?.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    onMutedChange(playback.muted);
  }, [playback.muted, onMutedChange]);

  // The item's cover becomes the backdrop once loaded (before the first paint when it is at hand).
  const backdrop = useLoadedPicture(videos[index]?.coverUrl);

  // Moving to an item: not ready, no failure, playing; the next item's cover is loaded ahead.
  useLayoutEffect(() => {
    setReady(false);
    reset();
    const current = videos[index];
    const next = videos[steppedReelIndex(index, 1, length)];
    if (!next?.coverUrl || next === current) return undefined;
    const ahead = preloadImage(next.coverUrl);
    return () => ahead.cancel();
  }, [index, videos, length, reset]);

  useEffect(() => setReady(false), [playback.attempt]);

  usePlayerKeyboard(playerRef, { onClose, togglePlay, onStep: move });

  const onWheel = (event: ReactWheelEvent) => {
    if (Math.abs(event.deltaY) < REEL_WHEEL_THRESHOLD || length < 2) return;
    const now = Date.now();
    if (now < wheelLockedUntil.current) return;
    wheelLockedUntil.current = now + REEL_WHEEL_LOCK_MS;
    move(event.deltaY > 0 ? 1 : -1);
  };

  const markReady = () => setReady(true);
  const landscape = isLandscape(video);
  const ratio = caseVideoAspectRatio(video);
  const previous = videos[steppedReelIndex(index, -1, length)]!;
  const next = videos[steppedReelIndex(index, 1, length)]!;
  const canMove = length >= 2;

  return (
    <div ref={playerRef} className="video-player-overlay case-reel" role="dialog" aria-modal="true" aria-label={video.title} onWheel={onWheel}>
      {backdrop ? <BlurredBackdrop image={backdrop} className="case-reel__backdrop" /> : null}
      {canMove ? (
        <div className="case-reel__peek" aria-hidden="true">
          {[previous, next].map((item, slot) => (
            <span key={slot} className="case-reel__peek-item">
              {item.coverUrl ? <img src={item.coverUrl} alt="" loading="lazy" decoding="async" /> : slot === 0 ? <ChevronUp size={20} /> : <ChevronDown size={20} />}
            </span>
          ))}
        </div>
      ) : null}
      <div className="case-reel__body">
        <div
          className={`case-reel__stage ${landscape ? 'is-landscape' : 'is-portrait'}`}
          style={{ aspectRatio: String(ratio) }}
          data-ready={ready ? 'true' : 'false'}
        >
          {!ready && !playback.failed ? <LoaderCircle className="case-reel__spinner" size={34} aria-hidden="true" /> : null}
          {playback.failed ? (
            <button type="button" className="video-retry-button" onClick={playback.retry}>
              <RotateCw size={16} aria-hidden="true" />
              重新连接视频
            </button>
          ) : (
            <video
              key={`${video.id}:${playback.attempt}`}
              ref={playback.videoRef}
              className="case-reel__video"
              src={video.videoUrl}
              poster={video.coverUrl}
              autoPlay
              playsInline
              loop
              preload="auto"
              muted={playback.muted}
              onCanPlay={markReady}
              onLoadedData={markReady}
              onPlaying={markReady}
              onPlay={(event) => {
                playback.handlers.onPlay();
                if (event.currentTarget.readyState >= 2) markReady();
              }}
              onPause={playback.handlers.onPause}
              onError={playback.handlers.onError}
              onClick={togglePlay}
            />
          )}
          {!video.coverUrl && !ready ? <Film className="case-reel__film" size={40} aria-hidden="true" /> : null}
        </div>
        <div className="case-reel__side">
          <div className="case-reel__caption">
            <p className="case-reel__position">{reelCaptionText(categoryById.get(video.categoryId), index, length)}</p>
            <h2 className="case-reel__title">{video.title}</h2>
            {video.subtitle ? <p className="case-reel__subtitle">{video.subtitle}</p> : null}
          </div>
          <div className="case-reel__stepper">
            <button type="button" className="video-player-controls__button" aria-label="上一个视频" title="上一个视频" disabled={!canMove} onClick={() => move(-1)}>
              <ChevronLeft size={18} aria-hidden="true" />
            </button>
            <span className="case-reel__hint">滚轮 / 方向键切换</span>
            <button type="button" className="video-player-controls__button" aria-label="下一个视频" title="下一个视频" disabled={!canMove} onClick={() => move(1)}>
              <ChevronRight size={18} aria-hidden="true" />
            </button>
          </div>
          <VideoPlayerControls
            playback={playback}
            videoUrl={video.videoUrl}
            title={video.title}
            closeLabel="关闭播放器"
            closeRef={closeRef}
            onFullscreen={() => toggleElementFullscreen(playerRef.current)}
            onClose={onClose}
          />
        </div>
      </div>
    </div>
  );
}
