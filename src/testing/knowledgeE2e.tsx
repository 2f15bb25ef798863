// Test builds only: the knowledge page on its own in a given element, answering from a given
// endpoint, so the knowledge benchmark can time what the real page shows against a stand-in server.
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { KnowledgePage } from '../pages/KnowledgePage';
import { KnowledgeAssistantClient } from '../services/knowledgeAssistant';

/** Mounts the page in `container`; the returned function unmounts it. */
export function mountKnowledgePage(container: HTMLElement, endpointUrl: string): () => void {
  const root = createRoot(container);
  root.render(
    <MemoryRouter initialEntries={['/knowledge']}>
      <KnowledgePage canUseSpeech={false} createClient={() => new KnowledgeAssistantClient({ endpointUrl })} />
    </MemoryRouter>,
  );
  return () => root.unmount();
}
