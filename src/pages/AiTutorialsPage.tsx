import { PagePlaceholder } from './PagePlaceholder';

/** Route page "AI 学习中心"; shows its title until the page itself is built. */
export function AiTutorialsPage() {
  return <PagePlaceholder title="AI 学习中心" />;
}
