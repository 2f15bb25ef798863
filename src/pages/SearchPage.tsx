import { PagePlaceholder } from './PagePlaceholder';

export interface SearchPageProps {
  canUseShowroom: boolean;
  canUseFactoryLive: boolean;
  canUseKnowledge: boolean;
}

/** Route page "全局搜索"; shows its title until the page itself is built. */
export function SearchPage(_props: SearchPageProps) {
  return <PagePlaceholder title="全局搜索" />;
}
