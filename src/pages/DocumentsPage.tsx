import { PagePlaceholder } from './PagePlaceholder';

export interface DocumentsPageProps {
  /** Whether the account may use the knowledge features. */
  canUseKnowledge: boolean;
}

/** Route page "资料中心"; shows its title until the page itself is built. */
export function DocumentsPage(_props: DocumentsPageProps) {
  return <PagePlaceholder title="资料中心" />;
}
