import { PagePlaceholder } from './PagePlaceholder';

/** Route page "资料中心"; shows its title until the page itself is built. */
export function DocumentReaderPage() {
  return <PagePlaceholder title="资料中心" />;
}
