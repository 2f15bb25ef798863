import { PagePlaceholder } from './PagePlaceholder';

/** Route page "NIVRA AI 设计"; shows its title until the page itself is built. */
export function AiDesignPage() {
  return <PagePlaceholder title="NIVRA AI 设计" />;
}
