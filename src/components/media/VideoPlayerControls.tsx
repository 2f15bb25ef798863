// What the brand-film player and the case-reel player share: the state of one video element
// (playing, muted, failed, recreated on retry) and the row of controls under the video.

import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { Maximize, Pause, Play, Volume2, VolumeX, X } from 'lucide-react';
import { VideoDownloadButton } from '../downloads/VideoDownloadButton';
import '../../styles/video-player.css';

export interface VideoPlayback {
  videoRef: RefObject<HTMLVideoElement | null>;
  playing: boolean;
  muted: boolean;
  failed: boolean;
  /** Changes on every retry; used as the video element's key so a retry builds a new element. */
  attempt: number;
  togglePlay(): void;
  toggleMute(): void;
  /** Clears the failure and starts the file again in a new element. */
  retry(): void;
  /** Element event handlers that keep the state in step with the element. */
  handlers: {
    onPlay(): void;
    onPause(): void;
    onError(): void;
  };
  /** Back to playing without a failure (a new source). */
  reset(): void;
}

export function useVideoPlayback(initiallyMuted = false): VideoPlayback {
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const [playing, setPlaying] = useState(true);
  const [muted, setMuted] = useState(initiallyMuted);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);

  // React does not keep the `muted` property in step after the first render.
  useEffect(() => {
    if (videoRef.current) videoRef.current.muted = muted;
  });

  const togglePlay = useCallback(() => {
    const video = videoRef.current;
    if (!video) return;
    if (video.paused) {
      setPlaying(true);
      Promise.resolve(video.play()).catch(() => {
        // A refused start leaves the video paused; the pause event is not sent for it.
        if (video.paused) setPlaying(false);
      });
    } else {
      video.pause();
    }
  }, []);
  const toggleMute = useCallback(() => setMuted((value) => !value), []);
  const retry = useCallback(() => {
    setFailed(false);
    setPlaying(true);
    setAttempt((value) => value + 1);
  }, []);
  const reset = useCallback(() => {
    setFailed(false);
    setPlaying(true);
  }, []);
  const handlers = useRef({
    onPlay: () => setPlaying(true),
    onPause: () => setPlaying(false),
    onError: () => setFailed(true),
  }).current;
  return { videoRef, playing, muted, failed, attempt, togglePlay, toggleMute, retry, handlers, reset };
}

/** Element fullscreen for the player, or back out of it. Failures are silent: the player stays as it is. */
export function toggleElementFullscreen(element: HTMLElement | null): void {
  if (!element) return;
  if (document.fullscreenElement) {
    void document.exitFullscreen?.().catch(() => {});
    return;
  }
  void element.requestFullscreen?.().catch(() => {});
}

export interface VideoPlayerControlsProps {
  playback: VideoPlayback;
  videoUrl: string;
  title: string;
  closeLabel: string;
  onFullscreen(): void;
  onClose(): void;
  closeRef?: RefObject<HTMLButtonElement | null>;
  className?: string;
}

/** Play/pause, sound, download, full screen and close, in that order. */
export function VideoPlayerControls({ playback, videoUrl, title, closeLabel, onFullscreen, onClose, closeRef, className }: VideoPlayerControlsProps) {
  const { playing, muted } = playback;
  return (
    <div className={['video-player-controls', className].filter(Boolean).join(' ')}>
      <button type="button" className="video-player-controls__button" aria-label={playing ? '暂停' : '播放'} title={playing ? '暂停' : '播放'} onClick={playback.togglePlay}>
        {playing ? <Pause size={18} aria-hidden="true" /> : <Play size={18} aria-hidden="true" />}
      </button>
      <button type="button" className="video-player-controls__button" aria-label={muted ? '打开声音' : '静音'} title={muted ? '打开声音' : '静音'} onClick={playback.toggleMute}>
        {muted ? <VolumeX size={18} aria-hidden="true" /> : <Volume2 size={18} aria-hidden="true" />}
      </button>
      <VideoDownloadButton url={videoUrl} title={title} className="video-player-controls__button" />
      <button type="button" className="video-player-controls__button" aria-label="全屏播放" title="全屏播放" onClick={onFullscreen}>
        <Maximize size={18} aria-hidden="true" />
      </button>
      <button ref={closeRef} type="button" className="video-player-controls__button" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
        <X size={18} aria-hidden="true" />
      </button>
    </div>
  );
}

/**
 * Keeps Tab inside a modal player: from its last enabled button Tab goes to the first, from the
 * first Shift+Tab goes to the last, and from outside the player Tab enters at the first (Shift+Tab
 * at the last). Returns whether it moved the focus.
 */
export function trapTabFocus(event: KeyboardEvent, container: HTMLElement | null): boolean {
  if (event.key !== 'Tab' || !container) return false;
  const buttons = Array.from(container.querySelectorAll<HTMLButtonElement>('button:not([disabled])'));
  if (buttons.length === 0) return false;
  const first = buttons[0]!;
  const last = buttons[buttons.length - 1]!;
  const active = document.activeElement;
  let target: HTMLButtonElement | null = null;
  if (!(active instanceof Node) || !container.contains(active)) target = event.shiftKey ? last : first;
  else if (!event.shiftKey && active === last) target = first;
  else if (event.shiftKey && active === first) target = last;
  if (!target) return false;
  event.preventDefault();
  target.focus();
  return true;
}

export interface PlayerKeys {
  onClose(): void;
  togglePlay(): void;
  /** Arrow keys: +1 for Down/Right, −1 for Up/Left; without it the arrows are left alone. */
  onStep?(step: -1 | 1): void;
}

const STEP_KEYS: Readonly<Record<string, -1 | 1>> = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

/**
 * The keys of a modal player, on the whole window: Tab stays inside, Escape closes (after the web
 * view has left element fullscreen), Space plays and pauses, arrows step. Their defaults are
 * suppressed.
 */
export function usePlayerKeyboard(playerRef: RefObject<HTMLElement | null>, keys: PlayerKeys): void {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (trapTabFocus(event, playerRef.current)) return;
      const { onClose, togglePlay, onStep } = latest.current;
      if (event.key === 'Escape') {
        if (document.fullscreenElement) return;
        event.preventDefault();
        onClose();
      } else if (event.key === ' ') {
        event.preventDefault();
        togglePlay();
      } else if (onStep && event.key in STEP_KEYS) {
        event.preventDefault();
        onStep(STEP_KEYS[event.key]!);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [playerRef]);
}
