// The light/dark appearance of the showroom UI: the stored preference, how it resolves against
// the system's colour scheme and how the resolved theme is written onto the document.

/** What the user chose: a fixed theme, or following the operating system. */
export type ThemePreference = 'light' | 'dark' | 'system';

/** The theme actually shown. */
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'nivra.desktop.theme';

/** The media query that tells whether the operating system prefers dark colours. */
export const SYSTEM_DARK_QUERY = '(prefers-color-scheme: dark)';

export const THEME_ATTRIBUTE = 'data-theme';

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === 'light' || value === 'dark' || value === 'system';
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    // access to storage can itself throw (storage disabled for the page)
    return null;
  }
}

/** The stored preference; nothing stored, an unknown value or unreadable storage mean "system". */
export function readStoredThemePreference(storage: Storage | null = localStorageOrNull()): ThemePreference {
  try {
    const stored = storage?.getItem(THEME_STORAGE_KEY);
    return isThemePreference(stored) ? stored : 'system';
  } catch {
    return 'system';
  }
}

/** Stores the preference. Storage that refuses the write keeps the choice for this page only. */
export function storeThemePreference(preference: ThemePreference, storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // full or disabled storage: the theme still applies until the page reloads
  }
}

export function resolveTheme(preference: ThemePreference, systemPrefersDark: boolean): ResolvedTheme {
  if (preference === 'system') return systemPrefersDark ? 'dark' : 'light';
  return preference;
}

/** The theme switch always leaves system mode: to light from a dark screen, else to dark. */
export function nextThemePreference(resolved: ResolvedTheme): ThemePreference {
  return resolved === 'dark' ? 'light' : 'dark';
}

/** Present on the root while a theme change is applied; style sheets switch transitions off under it. */
export const THEME_SWITCHING_ATTRIBUTE = 'data-theme-switching';

/**
 * Marks the root element with the resolved theme and matching colour scheme. A change is applied
 * with transitions switched off for that one style pass, so every surface takes its new colour at
 * once instead of some fading while others jump.
 */
export function applyResolvedTheme(theme: ResolvedTheme, root: HTMLElement | null = typeof document === 'undefined' ? null : document.documentElement): void {
  if (!root) return;
  const changing = root.getAttribute(THEME_ATTRIBUTE) !== theme;
  if (changing) root.setAttribute(THEME_SWITCHING_ATTRIBUTE, '');
  root.setAttribute(THEME_ATTRIBUTE, theme);
  root.style.colorScheme = theme;
  if (!changing) return;
  // reading a layout value makes the engine compute the new styles now, with transitions off
  void root.ownerDocument.body?.offsetHeight;
  root.removeAttribute(THEME_SWITCHING_ATTRIBUTE);
}

/** The system colour-scheme query, or null where the environment has none. */
export function systemDarkQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  try {
    return window.matchMedia(SYSTEM_DARK_QUERY);
  } catch {
    return null;
  }
}

/** Calls `onChange` whenever the system's colour-scheme preference changes; returns the unsubscribe. */
export function subscribeSystemDark(onChange: () => void): () => void {
  const query = systemDarkQuery();
  if (!query) return () => {};
  if (typeof query.addEventListener === 'function') {
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }
  // older engines only offer the deprecated listener pair
  query.addListener(onChange);
  return () => query.removeListener(onChange);
}

export function systemPrefersDark(): boolean {
  return systemDarkQuery()?.matches ?? false;
}
