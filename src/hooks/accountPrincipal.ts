// The account as far as page data is concerned: tenant, dealer and user ids with the sorted roles
// and permissions of the signed-in user, or "anonymous". Page memory, cached snapshots and member
// content belong to one such principal; a token renewal keeps it, a sign-out, another account or
// changed rights replace it.

import { useSyncExternalStore } from 'react';
import { readAppSession, subscribeAppSession } from '../services/appAuth';
import { accountAuthorizationFingerprint } from '../services/contentModules';

export const ANONYMOUS_PRINCIPAL = 'anonymous';

/** The principal of the stored session; a pure read, safe during render. */
export function currentAccountPrincipal(): string {
  try {
    return accountAuthorizationFingerprint(readAppSession());
  } catch {
    return ANONYMOUS_PRINCIPAL;
  }
}

/** Calls `listener` with the principal after every session change (also when it stayed the same). */
export function subscribeAccountPrincipal(listener: (principal: string) => void): () => void {
  return subscribeAppSession((session) => listener(accountAuthorizationFingerprint(session)));
}

const subscribeForReact = (onChange: () => void) => subscribeAccountPrincipal(() => onChange());

/** The current principal; re-renders when it changes. */
export function useAccountPrincipal(): string {
  return useSyncExternalStore(subscribeForReact, currentAccountPrincipal, () => ANONYMOUS_PRINCIPAL);
}
