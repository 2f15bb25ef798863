import { Suspense, useCallback, useEffect, useState } from 'react';
import { HashRouter } from 'react-router';
import { RouteLoading } from '../components/loading/RouteLoading';
import { AppShell } from '../components/shell/AppShell';
import { LoginPage } from '../pages/LoginPage';
import { currentAppSession, readAppSession, subscribeAppSession, type AppSession } from '../services/appAuth';
import { DesktopUpdateProvider } from './DesktopUpdateProvider';
import { AppRoutes, PageFailureGuard } from './routes';
import { useSessionUpkeep } from './sessionUpkeep';
import { ThemeProvider } from './ThemeProvider';
import { VideoDownloadProvider } from './VideoDownloadProvider';

/**
 * The root of the showroom UI. The application-wide providers stay mounted for the whole page
 * load; below them the login page and the routed application take turns with the session.
 */
export function App() {
  return (
    <ThemeProvider>
      <DesktopUpdateProvider>
        <VideoDownloadProvider>
          <SessionRoot />
        </VideoDownloadProvider>
      </DesktopUpdateProvider>
    </ThemeProvider>
  );
}

/** The login page without a session; with one, the shell and its routed pages under a hash router. */
export function SessionRoot() {
  // Render reads are pure; the stored record is repaired in the effect below.
  const [session, setSession] = useState<AppSession | null>(() => readAppSession());

  useEffect(() => {
    const unsubscribe = subscribeAppSession(setSession);
    // Repairs the stored record, and catches a change between the first read and the subscription.
    setSession(currentAppSession());
    return unsubscribe;
  }, []);

  useSessionUpkeep(session, setSession);

  const signedOut = useCallback(() => setSession(null), []);

  if (!session) return <LoginPage onLogin={setSession} />;
  return (
    <HashRouter>
      <AppShell user={session.user}>
        <PageFailureGuard>
          <Suspense fallback={<RouteLoading />}>
            <AppRoutes user={session.user} onLogout={signedOut} />
          </Suspense>
        </PageFailureGuard>
      </AppShell>
    </HashRouter>
  );
}
