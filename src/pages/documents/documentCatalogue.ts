// The document catalogue shared by the library and the reader. Both read it with the same loader;
// the catalogue the library last showed is kept for the signed-in account, so a document opened
// from the library is built at once from it (the reader's own read of the catalogue still runs and
// replaces it) instead of waiting for a second read through the host with an empty frame. Member
// content is kept in memory only, for one account: another principal, a sign-out or a refused read
// drops it.

import { useEffect } from 'react';
import { loadDocuments } from '../../content/loaders';
import type { ManagedDocuments } from '../../content/documents';
import { currentAccountPrincipal, subscribeAccountPrincipal, useAccountPrincipal } from '../../hooks/accountPrincipal';
import { useAsyncData, type AsyncDataState } from '../../hooks/useAsyncData';

let kept: { principal: string; data: ManagedDocuments } | null = null;
let unsubscribe: (() => void) | null = null;

function forget(): void {
  kept = null;
  unsubscribe?.();
  unsubscribe = null;
}

function keep(principal: string, data: ManagedDocuments): void {
  if (principal !== currentAccountPrincipal()) return;
  kept = { principal, data };
  unsubscribe ??= subscribeAccountPrincipal((next) => {
    if (next !== kept?.principal) forget();
  });
}

/** The catalogue kept for `principal`, or null. */
export function keptDocumentCatalogue(principal: string): ManagedDocuments | null {
  return kept && kept.principal === principal ? kept.data : null;
}

/** Drops the kept catalogue (tests; the account change does it by itself). */
export function forgetDocumentCatalogue(): void {
  forget();
}

export interface DocumentCatalogueState extends AsyncDataState<ManagedDocuments> {
  /** The data shown: the read's own, else (no error) the catalogue kept for this account. */
  shown: ManagedDocuments | null;
}

/** The catalogue read for the page; each catalogue read is kept for the next page that opens. */
export function useDocumentCatalogue(): DocumentCatalogueState {
  const state = useAsyncData(loadDocuments, 'documents', 'member');
  const principal = useAccountPrincipal();
  const { data, error } = state;
  useEffect(() => {
    if (data) keep(principal, data);
    else if (error) forget();
  }, [data, error, principal]);
  const shown = data ?? (error ? null : keptDocumentCatalogue(principal));
  return { ...state, shown };
}
