import './pageStates.css';

/** What a signed-in route shows until its page is built: the page's title, nothing more. */
export function PagePlaceholder({ title }: { title: string }) {
  return (
    <section className="page-placeholder" aria-label={title}>
      <h1 className="page-placeholder__title">{title}</h1>
    </section>
  );
}
