import { PagePlaceholder } from './PagePlaceholder';

/** Route page "产品中心"; shows its title until the page itself is built. */
export function ProductsPage() {
  return <PagePlaceholder title="产品中心" />;
}
