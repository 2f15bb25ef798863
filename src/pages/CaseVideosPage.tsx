import { PagePlaceholder } from './PagePlaceholder';

/** Route page "案例视频"; shows its title until the page itself is built. */
export function CaseVideosPage() {
  return <PagePlaceholder title="案例视频" />;
}
