// What the AI tutorials page shows of a catalogue: the topic filter and the summary line.

import type { ContentSource } from '../../services/contentModules';
import type { AiTutorialCatalog, AiTutorialVideo } from '../../services/aiTutorials';

export const ALL_TOPICS = 'all';

/** The stored topic when it still exists, else "all". */
export function effectiveTopic(catalog: AiTutorialCatalog, stored: string): string {
  return stored !== ALL_TOPICS && catalog.categories.some((category) => category.id === stored) ? stored : ALL_TOPICS;
}

export function videosOfTopic(catalog: AiTutorialCatalog, topic: string): AiTutorialVideo[] {
  return topic === ALL_TOPICS ? catalog.videos : catalog.videos.filter((video) => video.platformId === topic);
}

/** The status beside the course count. */
export function catalogStatus(loading: boolean, source: ContentSource | undefined): string {
  if (loading && source === undefined) return '正在准备课程';
  return source === 'fallback' ? '离线课程可用' : '课程目录就绪';
}

export function categoryTitle(catalog: AiTutorialCatalog, id: string): string {
  return catalog.categories.find((category) => category.id === id)?.title ?? 'AI 教学';
}

/** "01", "02", … */
export function courseIndex(index: number): string {
  return String(index + 1).padStart(2, '0');
}
