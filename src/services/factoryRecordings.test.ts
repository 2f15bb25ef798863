import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { BUILD_PROFILE } from '../config/buildProfile';
import {
  BUILT_IN_FACTORY_RECORDINGS,
  decodeFactoryRecordings,
  factoryRecordingFormatLabel,
  factoryRecordingIndexLabel,
  versionFactoryVodRequest,
} from './factoryRecordings';
import { EZUIKIT_VERSION } from '../pages/factoryLive/ezuikitPlayer';

const CDN = BUILD_PROFILE.origins.contentCdn!;
const VOD = BUILD_PROFILE.origins.videoOnDemand!;
const poster = `${CDN}/nivra/videos/factory/x/poster.jpg`;
const mp4 = `${CDN}/nivra/app-content/media/public/factory/line.mp4`;

function entry(extra: Record<string, unknown> = {}) {
  return { id: 'film', mediaUrl: mp4, posterUrl: poster, ...extra };
}

describe('recordings module', () => {
  it('fills defaults and keeps the built-in films acceptable', () => {
    const [film] = decodeFactoryRecordings({ recordings: [entry({ aspectRatio: 1.5 })] });
    expect(film).toEqual({ id: 'film', title: '', subtitle: '', duration: '', aspectRatio: '1.5', mediaUrl: mp4, posterUrl: poster });
    expect(decodeFactoryRecordings({ recordings: [entry()] })[0]!.aspectRatio).toBe('9:16');
    expect(decodeFactoryRecordings({ recordings: BUILT_IN_FACTORY_RECORDINGS })).toEqual(BUILT_IN_FACTORY_RECORDINGS);
  });

  it.each([
    ['an m3u8 on another path of the video host', { mediaUrl: `${VOD}/nivra/factory-recordings/2026-09-04/other/index.m3u8` }],
    ['an m3u8 under the public media folder', { mediaUrl: `${CDN}/nivra/app-content/media/public/factory/line.m3u8` }],
    ['an MP4 with a query', { mediaUrl: `${mp4}?v=1` }],
    ['an MP4 outside the public media folder', { mediaUrl: `${CDN}/nivra/videos/factory/line.mp4` }],
    ['a poster on another host', { posterUrl: 'https://elsewhere.example/poster.jpg' }],
    ['a poster with a fragment', { posterUrl: `${poster}#x` }],
    ['an empty id', { id: ' ' }],
  ])('rejects the whole list for %s', (_name, extra) => {
    expect(() => decodeFactoryRecordings({ recordings: [entry(), entry(extra)] })).toThrow();
  });

  it('rejects more than 1000 entries and a missing list', () => {
    expect(() => decodeFactoryRecordings({ recordings: Array.from({ length: 1001 }, () => entry()) })).toThrow();
    expect(() => decodeFactoryRecordings({})).toThrow();
  });

  it('labels formats and indices', () => {
    expect(['16:9', '1:1', '9:16'].map(factoryRecordingFormatLabel)).toEqual(['16:9 横屏', '1:1 方形', '9:16 竖屏']);
    expect(factoryRecordingIndexLabel(0)).toBe('FILM 01');
  });

  it('versions requests to the video host only', () => {
    const url = `${VOD}/nivra/factory-recordings/2026-09-04/factory-visit/segment_000.ts?pv=old&x=1`;
    expect(new URL(versionFactoryVodRequest(url)).searchParams.getAll('pv')).toEqual(['20260904-cors']);
    expect(versionFactoryVodRequest(mp4)).toBe(mp4);
    expect(versionFactoryVodRequest(url.replace('https:', 'http:'))).toBe(url.replace('https:', 'http:'));
    expect(versionFactoryVodRequest('not a url')).toBe('not a url');
  });

  it('names the vendor kit version that is installed and pinned', () => {
    const installed = JSON.parse(readFileSync('node_modules/ezuikit-js/package.json', 'utf8')) as { version: string };
    const pinned = JSON.parse(readFileSync('package.json', 'utf8')) as { dependencies: Record<string, string> };
    expect([installed.version, pinned.dependencies['ezuikit-js']]).toEqual([EZUIKIT_VERSION, EZUIKIT_VERSION]);
  });
});
