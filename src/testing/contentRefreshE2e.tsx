// Test builds only: a minimal page over one public content module for end-to-end probes in the
// real host. It reads the module the way pages do (progressive reads through the page's client,
// the page-data hook, the refresh notice and the loading and error views) and shows the revision.
import { createRoot } from 'react-dom/client';
import { ContentRefreshStatus, ErrorState, LoadingState } from '../components/loading';
import { useAsyncData, type AsyncDataLoader } from '../hooks/useAsyncData';
import { loadContentModule, type ContentLoadResult, type ContentModuleKey } from '../services/contentModules';

const passThrough = (data: unknown) => data;

// The hook keys its snapshot by the loader, so each module keeps one loader, as a page would.
const loaders = new Map<ContentModuleKey, AsyncDataLoader<ContentLoadResult<unknown>>>();

function loaderFor(module: ContentModuleKey): AsyncDataLoader<ContentLoadResult<unknown>> {
  let loader = loaders.get(module);
  if (!loader) {
    loader = ({ forceRefresh }) => loadContentModule(module, passThrough, { progressive: true, forceRefresh });
    loaders.set(module, loader);
  }
  return loader;
}

function ModuleView({ module }: { module: ContentModuleKey }) {
  const state = useAsyncData(loaderFor(module), module);
  if (state.loading) return <LoadingState label={`正在准备 ${module}`} header={false} filters={false} embedded />;
  if (state.error) return <ErrorState message={state.error.message} onRetry={state.retry} />;
  return (
    <section className="e2e-content-module" data-module={module}>
      <ContentRefreshStatus state={state} />
      <p>
        {module} · 版本 <span className="e2e-content-module__revision">{String(state.data?.revision ?? '')}</span>
      </p>
    </section>
  );
}

/** Renders the view of `module` into `container`; returns the unmount. */
export function mountContentModuleView(container: HTMLElement, module: ContentModuleKey): () => void {
  const root = createRoot(container);
  root.render(<ModuleView module={module} />);
  return () => root.unmount();
}
