import { PagePlaceholder } from './PagePlaceholder';

/** Route page "品牌视频"; shows its title until the page itself is built. */
export function VideosPage() {
  return <PagePlaceholder title="品牌视频" />;
}
