import { PagePlaceholder } from './PagePlaceholder';

export interface KnowledgePageProps {
  /** Whether the account may dictate questions. */
  canUseSpeech: boolean;
}

/** Route page "AI 资料问答"; shows its title until the page itself is built. */
export function KnowledgePage(_props: KnowledgePageProps) {
  return <PagePlaceholder title="AI 资料问答" />;
}
