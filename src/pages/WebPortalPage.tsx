import { PagePlaceholder } from './PagePlaceholder';

/** Route page "品牌网站"; shows its title until the page itself is built. */
export function WebPortalPage() {
  return <PagePlaceholder title="品牌网站" />;
}
