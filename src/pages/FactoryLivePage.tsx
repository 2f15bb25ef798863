import { PagePlaceholder } from './PagePlaceholder';

/** Route page "工厂监控直播"; shows its title until the page itself is built. */
export function FactoryLivePage() {
  return <PagePlaceholder title="工厂监控直播" />;
}
