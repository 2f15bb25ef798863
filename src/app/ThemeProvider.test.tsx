import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { THEME_STORAGE_KEY } from './theme';
import { ThemeProvider, useTheme } from './ThemeProvider';

/** A stand-in for the system colour-scheme query that a test can switch. */
function installSystemScheme(initiallyDark: boolean) {
  let dark = initiallyDark;
  const listeners = new Set<() => void>();
  vi.stubGlobal(
    'matchMedia',
    vi.fn((media: string) => ({
      media,
      get matches() {
        return media === '(prefers-color-scheme: dark)' && dark;
      },
      onchange: null,
      addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
      addListener: (listener: () => void) => listeners.add(listener),
      removeListener: (listener: () => void) => listeners.delete(listener),
      dispatchEvent: () => true,
    })),
  );
  return {
    set(next: boolean) {
      dark = next;
      act(() => {
        for (const listener of [...listeners]) listener();
      });
    },
    listenerCount: () => listeners.size,
  };
}

function ThemeProbe() {
  const { preference, resolvedTheme, cycleTheme, setPreference } = useTheme();
  return (
    <>
      <output data-testid="preference">{preference}</output>
      <output data-testid="resolved">{resolvedTheme}</output>
      <button type="button" onClick={cycleTheme}>
        cycle
      </button>
      <button type="button" onClick={() => setPreference('system')}>
        system
      </button>
    </>
  );
}

const root = document.documentElement;

function renderTheme() {
  render(
    <ThemeProvider>
      <ThemeProbe />
    </ThemeProvider>,
  );
  return {
    preference: () => screen.getByTestId('preference').textContent,
    resolved: () => screen.getByTestId('resolved').textContent,
  };
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllGlobals();
  root.removeAttribute('data-theme');
  root.style.colorScheme = '';
  localStorage.clear();
});

describe('ThemeProvider', () => {
  it.each([
    ['nothing stored, light system', null, false, 'system', 'light'],
    ['nothing stored, dark system', null, true, 'system', 'dark'],
    ['"light" on a dark system', 'light', true, 'light', 'light'],
    ['"dark" on a light system', 'dark', false, 'dark', 'dark'],
    ['"system" on a dark system', 'system', true, 'system', 'dark'],
    ['an unknown value', 'sepia', true, 'system', 'dark'],
    ['a value in the wrong case', 'Dark', false, 'system', 'light'],
  ])('starts from %s', (_case, stored, systemDark, preference, resolved) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    installSystemScheme(systemDark);
    const theme = renderTheme();
    expect(theme.preference()).toBe(preference);
    expect(theme.resolved()).toBe(resolved);
    expect(root.getAttribute('data-theme')).toBe(resolved);
    expect(root.style.colorScheme).toBe(resolved);
  });

  it('follows the system at once in system mode, and the switch then stores "light"', () => {
    const system = installSystemScheme(false);
    const theme = renderTheme();
    expect(root.getAttribute('data-theme')).toBe('light');

    system.set(true);
    expect(theme.resolved()).toBe('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.colorScheme).toBe('dark');

    act(() => screen.getByText('cycle').click());
    expect(theme.preference()).toBe('light');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
    expect(root.getAttribute('data-theme')).toBe('light');

    // a fixed preference no longer follows the system
    system.set(false);
    system.set(true);
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it('cycles between the fixed themes and can return to system mode', () => {
    const system = installSystemScheme(true);
    localStorage.setItem(THEME_STORAGE_KEY, 'light');
    const theme = renderTheme();
    act(() => screen.getByText('cycle').click());
    expect([theme.preference(), root.getAttribute('data-theme'), localStorage.getItem(THEME_STORAGE_KEY)]).toEqual(['dark', 'dark', 'dark']);
    act(() => screen.getByText('cycle').click());
    expect([theme.preference(), root.getAttribute('data-theme')]).toEqual(['light', 'light']);

    act(() => screen.getByText('system').click());
    expect([theme.preference(), root.getAttribute('data-theme'), localStorage.getItem(THEME_STORAGE_KEY)]).toEqual(['system', 'dark', 'system']);
    system.set(false);
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it('still switches when storage refuses the write', () => {
    installSystemScheme(false);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    const theme = renderTheme();
    act(() => screen.getByText('cycle').click());
    expect(theme.preference()).toBe('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
  });

  it('works without a colour-scheme query (light system) and stops listening when removed', () => {
    vi.stubGlobal('matchMedia', undefined);
    const theme = renderTheme();
    expect(theme.resolved()).toBe('light');

    vi.unstubAllGlobals();
    const system = installSystemScheme(false);
    const { unmount } = render(
      <ThemeProvider>
        <span />
      </ThemeProvider>,
    );
    expect(system.listenerCount()).toBeGreaterThan(0);
    unmount();
    expect(system.listenerCount()).toBe(0);
  });
});

describe('useTheme', () => {
  it('refuses to run outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useTheme())).toThrow('useTheme must be used inside ThemeProvider');
  });
});
