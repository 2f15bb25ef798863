import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import {
  applyResolvedTheme,
  nextThemePreference,
  readStoredThemePreference,
  resolveTheme,
  storeThemePreference,
  subscribeSystemDark,
  systemPrefersDark,
  type ResolvedTheme,
  type ThemePreference,
} from './theme';

export type { ResolvedTheme, ThemePreference } from './theme';

export interface ThemeContextValue {
  preference: ThemePreference;
  resolvedTheme: ResolvedTheme;
  setPreference(preference: ThemePreference): void;
  /** Switches to light when the screen is dark, else to dark (leaving system mode). */
  cycleTheme(): void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

/**
 * Holds the appearance of the whole UI: the stored preference, the system's colour scheme
 * (followed live while the preference is "system") and the resolved theme written onto the
 * document element as `data-theme` and its colour scheme.
 */
export function ThemeProvider({ children }: { children?: ReactNode }) {
  const [preference, setPreferenceState] = useState<ThemePreference>(() => readStoredThemePreference());
  const systemDark = useSyncExternalStore(subscribeSystemDark, systemPrefersDark, () => false);
  const resolvedTheme = resolveTheme(preference, systemDark);

  // Before paint, so a theme change never shows a frame in the old colours.
  useLayoutEffect(() => {
    applyResolvedTheme(resolvedTheme);
  }, [resolvedTheme]);

  const setPreference = useCallback((next: ThemePreference) => {
    storeThemePreference(next);
    setPreferenceState(next);
  }, []);

  const cycleTheme = useCallback(() => {
    setPreference(nextThemePreference(resolvedTheme));
  }, [resolvedTheme, setPreference]);

  const value = useMemo<ThemeContextValue>(
    () => ({ preference, resolvedTheme, setPreference, cycleTheme }),
    [preference, resolvedTheme, setPreference, cycleTheme],
  );

  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used inside ThemeProvider');
  return value;
}
