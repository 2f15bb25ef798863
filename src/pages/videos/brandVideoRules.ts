// Rules of the brand videos page: the order of the films, which of them may reach a video
// element, and the cover each card and the player show.

import type { VideoItem } from '../../content/videos';
import { officialMediaHref, trustedResourceHref } from '../../services/trustedUrls';

export const BRAND_HERO_IMAGE = '/assets/brand/nivra-hero.jpg';

/** Covers stored with the UI, by the key a video names in `coverResource`. */
export const STORED_BRAND_COVERS: Readonly<Record<string, string>> = Object.freeze({
  nivra_hero: BRAND_HERO_IMAGE,
  nivra_video_industrial_park_cover: '/assets/video/industrial-park.jpg',
  nivra_video_pmma_demo_cover: '/assets/video/pmma-demo.jpg',
  nivra_video_partner_interview_cover: '/assets/video/partner-interview.jpg',
  nivra_video_partnership_signing_cover: '/assets/video/partnership-signing.jpg',
});

export interface BrandFilm {
  id: string;
  title: string;
  subtitle: string;
  duration: string;
  /** Accepted by the trusted-URL policy as a brand video, in its normalised form. */
  videoUrl: string;
  cover: string;
}

/** The cover: the video's own cover URL, else the stored cover for its key, else the brand hero. */
export function brandVideoCover(video: Pick<VideoItem, 'coverUrl' | 'coverResource'>): string {
  const own = video.coverUrl ? officialMediaHref(video.coverUrl) : null;
  if (own) return own;
  const key = video.coverResource;
  if (key && Object.prototype.hasOwnProperty.call(STORED_BRAND_COVERS, key)) return STORED_BRAND_COVERS[key]!;
  return BRAND_HERO_IMAGE;
}

/**
 * The films in `sourceOrder` (stable). A film whose file is not a trusted brand video is left out:
 * it could neither play nor be saved.
 */
export function brandFilms(videos: readonly VideoItem[]): BrandFilm[] {
  const films: BrandFilm[] = [];
  const ordered = videos.map((video, position) => ({ video, position })).sort((a, b) => (a.video.sourceOrder ?? 0) - (b.video.sourceOrder ?? 0) || a.position - b.position);
  for (const { video } of ordered) {
    const videoUrl = trustedResourceHref(video.videoUrl, 'brand-video');
    if (videoUrl === null) continue;
    films.push({ id: video.id, title: video.title, subtitle: video.subtitle ?? '', duration: video.duration ?? '', videoUrl, cover: brandVideoCover(video) });
  }
  return films;
}

/** "FILM 03". */
export function filmLabel(index: number): string {
  return `FILM ${String(index + 1).padStart(2, '0')}`;
}

/** "08部精选影片". */
export function filmCountText(count: number): string {
  return `${String(count).padStart(2, '0')}部精选影片`;
}
