import { PagePlaceholder } from './PagePlaceholder';

/** Route page "产品中心"; shows its title until the page itself is built. */
export function ProductDetailPage() {
  return <PagePlaceholder title="产品中心" />;
}
