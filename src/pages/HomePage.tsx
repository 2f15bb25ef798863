import { PagePlaceholder } from './PagePlaceholder';

export interface HomePageProps {
  canUseShowroom: boolean;
  canUseFactoryLive: boolean;
  canUseKnowledge: boolean;
}

/** Route page "品牌数智工作台"; shows its title until the page itself is built. */
export function HomePage(_props: HomePageProps) {
  return <PagePlaceholder title="品牌数智工作台" />;
}
