// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { VideoItem } from '../../content/videos';
import { NIVRA_STATIC_ORIGIN } from '../../services/trustedUrls';
import { BRAND_HERO_IMAGE, brandFilms, brandVideoCover, filmCountText, filmLabel } from './brandVideoRules';

const B = `${NIVRA_STATIC_ORIGIN}/nivra/videos/brand`;

function film(id: string, sourceOrder: number, extra: Partial<VideoItem> = {}): VideoItem {
  return { id, title: id, subtitle: '', categoryId: 'brand', duration: '00:10', coverUrl: null, coverResource: null, videoUrl: `${B}/${id}/master.mp4`, sourceOrder, ...extra };
}

describe('brand film covers', () => {
  it.each([
    ['its own cover URL', { coverUrl: `${B}/a/poster.jpg`, coverResource: 'nivra_hero' }, `${B}/a/poster.jpg`],
    ['the stored cover of its key', { coverUrl: null, coverResource: 'nivra_video_pmma_demo_cover' }, '/assets/video/pmma-demo.jpg'],
    ['the stored partner cover', { coverUrl: null, coverResource: 'nivra_video_partnership_signing_cover' }, '/assets/video/partnership-signing.jpg'],
    ['the hero for an unknown key', { coverUrl: null, coverResource: 'unknown_cover' }, BRAND_HERO_IMAGE],
    ['the hero for a key inherited by every object', { coverUrl: null, coverResource: 'toString' }, BRAND_HERO_IMAGE],
    ['the hero without either', { coverUrl: null, coverResource: null }, BRAND_HERO_IMAGE],
    ['the hero for a cover off the CDN', { coverUrl: 'https://elsewhere.example/a.jpg', coverResource: null }, BRAND_HERO_IMAGE],
  ])('uses %s', (_label, video, cover) => {
    expect(brandVideoCover(video)).toBe(cover);
  });
});

describe('brand films', () => {
  it('orders by sourceOrder, keeps equal orders in place and leaves out files that are not brand videos', () => {
    const films = brandFilms([
      film('c', 2),
      film('a', 0),
      film('b1', 1),
      film('b2', 1),
      film('case', 0, { videoUrl: `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases/x/master.mp4` }),
    ]);
    expect(films.map((entry) => entry.id)).toEqual(['a', 'b1', 'b2', 'c']);
  });

  it('labels positions and counts with two digits', () => {
    expect(filmLabel(0)).toBe('FILM 01');
    expect(filmLabel(11)).toBe('FILM 12');
    expect(filmCountText(8)).toBe('08部精选影片');
  });
});
