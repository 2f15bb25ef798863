// Brand videos and the case videos shown when no case catalogue is available.

import { decodeWith, id, list, listOrEmpty, nullableOfficialMediaUrl, nullableText, officialMediaUrl, text, z } from './schema';

const videoSchema = z.object({
  id,
  title: text,
  subtitle: text,
  categoryId: text,
  /** A display text such as a running time ("03:12") or a label ("完整版"). */
  duration: text,
  coverUrl: nullableOfficialMediaUrl,
  /** A named built-in cover picture. */
  coverResource: nullableText,
  videoUrl: officialMediaUrl,
  sourceOrder: z.number().int().default(0),
});

const videosContentSchema = z.object({
  brandVideos: list(videoSchema, 10_000),
  caseFallbackVideos: listOrEmpty(videoSchema, 10_000),
});

export type VideoItem = z.output<typeof videoSchema>;
export type VideosContent = z.output<typeof videosContentSchema>;

/** The videos content, or a `ServiceError`. */
export function decodeVideos(value: unknown): VideosContent {
  return decodeWith(videosContentSchema, value);
}
