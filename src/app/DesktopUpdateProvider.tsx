import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { DesktopUpdatePrompt } from '../components/DesktopUpdatePrompt';
import { DESKTOP_UI_VERSION, hostDesktopUpdater, type DesktopUpdateHandle, type DesktopUpdater } from '../services/desktopUpdater';
import {
  DESKTOP_UPDATE_AUTO_DELAY_MS,
  DESKTOP_UPDATE_CHECK_TIMEOUT_MS,
  DESKTOP_UPDATE_DOWNLOAD_TIMEOUT_MS,
  DESKTOP_UPDATE_TEXT,
  DesktopUpdateContext,
  canDismissPhase,
  cutReleaseNotes,
  forgetNoUpdate,
  isBusyPhase,
  isElementFullscreen,
  recentNoUpdate,
  storeNoUpdate,
  updateActionLabel,
  updateStatusText,
  updateStatusTone,
  type DesktopUpdateCheckSource,
  type DesktopUpdateContextValue,
  type DesktopUpdatePhase,
} from './desktopUpdateState';

export { useDesktopUpdate } from './desktopUpdateState';

interface UpdateState {
  phase: DesktopUpdatePhase;
  currentVersion: string;
  availableVersion: string | null;
  notes: string;
  progress: number | null;
  error: string | null;
  promptOpen: boolean;
}

function closeQuietly(handle: DesktopUpdateHandle | null | undefined): void {
  handle?.close().catch(() => {});
}

/**
 * The application-wide update state: finds a newer signed release (automatically 8 s after start,
 * at most once a day when none was found, or on request), presents it, downloads and installs it
 * and restarts the client. One check, install or relaunch runs at a time; later requests join it.
 */
export function DesktopUpdateProvider({
  children,
  updater = hostDesktopUpdater,
}: {
  children?: ReactNode;
  updater?: DesktopUpdater;
}) {
  const [state, setState] = useState<UpdateState>({
    phase: 'idle',
    currentVersion: DESKTOP_UI_VERSION,
    availableVersion: null,
    notes: '',
    progress: null,
    error: null,
    promptOpen: false,
  });
  const stateRef = useRef(state);
  stateRef.current = state;
  const mounted = useRef(false);
  const handleRef = useRef<DesktopUpdateHandle | null>(null);
  const operation = useRef<Promise<void> | null>(null);
  const automaticDone = useRef(false);
  const promptPending = useRef(false);

  const update = useCallback((patch: Partial<UpdateState>) => {
    if (!mounted.current) return;
    setState((previous) => ({ ...previous, ...patch }));
  }, []);

  const presentPrompt = useCallback(() => {
    if (isElementFullscreen()) {
      promptPending.current = true;
      update({ promptOpen: false });
    } else {
      promptPending.current = false;
      update({ promptOpen: true });
    }
  }, [update]);

  // Runs `work` as the one operation in progress.
  const runExclusive = useCallback((work: () => Promise<void>): Promise<void> => {
    const running = work().finally(() => {
      if (operation.current === running) operation.current = null;
    });
    operation.current = running;
    return running;
  }, []);

  const checkForUpdates = useCallback(
    (source: DesktopUpdateCheckSource = 'manual'): Promise<void> => {
      if (source === 'manual') automaticDone.current = true;
      if (!updater.isDesktop()) {
        if (source === 'manual') update({ phase: 'preview' });
        return Promise.resolve();
      }
      if (operation.current) return operation.current;
      return runExclusive(async () => {
        update({ phase: 'checking', progress: null, error: null });
        try {
          const handle = await updater.check(DESKTOP_UPDATE_CHECK_TIMEOUT_MS);
          if (!mounted.current) {
            closeQuietly(handle);
            return;
          }
          const previous = handleRef.current;
          handleRef.current = handle;
          if (previous && previous !== handle) closeQuietly(previous);
          if (!handle) {
            promptPending.current = false;
            update({ availableVersion: null, notes: '', promptOpen: false, phase: 'latest' });
            storeNoUpdate(Date.now());
            return;
          }
          forgetNoUpdate();
          update({ availableVersion: handle.version, notes: cutReleaseNotes(handle.body), phase: 'available' });
          presentPrompt();
        } catch {
          promptPending.current = false;
          // A version found earlier stays known, so the action reads "重新尝试".
          update({ error: DESKTOP_UPDATE_TEXT.checkFailed, phase: 'error', promptOpen: false });
        }
      });
    },
    [presentPrompt, runExclusive, update, updater],
  );

  const relaunch = useCallback(async () => {
    if (!mounted.current) return;
    try {
      await updater.relaunch();
    } catch {
      update({ phase: 'restartRequired', error: DESKTOP_UPDATE_TEXT.relaunchFailed });
    }
  }, [update, updater]);

  const installUpdate = useCallback((): Promise<void> => {
    if (operation.current) return operation.current;
    if (stateRef.current.phase === 'restartRequired') {
      return runExclusive(async () => {
        update({ phase: 'restarting', error: null });
        await relaunch();
      });
    }
    const handle = handleRef.current;
    if (!handle) return Promise.resolve();
    presentPrompt();
    return runExclusive(async () => {
      update({ phase: 'downloading', progress: null, error: null });
      let total = 0;
      let downloaded = 0;
      try {
        await handle.downloadAndInstall((event) => {
          if (event.event === 'Started') {
            total = event.contentLength ?? 0;
            downloaded = 0;
            update({ progress: total > 0 ? 0 : null });
          } else if (event.event === 'Progress') {
            downloaded += event.chunkLength;
            if (total > 0) update({ progress: Math.min(100, (downloaded / total) * 100) });
          } else {
            update({ progress: 100, phase: 'installing' });
          }
        }, DESKTOP_UPDATE_DOWNLOAD_TIMEOUT_MS);
      } catch {
        update({ phase: 'error', progress: null, error: DESKTOP_UPDATE_TEXT.installFailed });
        return;
      }
      if (handleRef.current === handle) handleRef.current = null;
      closeQuietly(handle);
      update({ progress: 100, phase: 'restarting' });
      await relaunch();
    });
  }, [presentPrompt, relaunch, runExclusive, update]);

  const dismissPrompt = useCallback(() => {
    if (!canDismissPhase(stateRef.current.phase)) return;
    promptPending.current = false;
    update({ promptOpen: false });
  }, [update]);

  // Start-up: the host's version, then the automatic check unless a recent one found nothing.
  useEffect(() => {
    mounted.current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (updater.isDesktop()) {
      updater
        .appVersion()
        .then((version) => update({ currentVersion: version }))
        .catch(() => {});
      if (!recentNoUpdate(Date.now())) {
        timer = setTimeout(() => {
          if (automaticDone.current) return;
          automaticDone.current = true;
          void checkForUpdates('automatic');
        }, DESKTOP_UPDATE_AUTO_DELAY_MS);
      }
    }
    return () => {
      mounted.current = false;
      clearTimeout(timer);
      closeQuietly(handleRef.current);
      handleRef.current = null;
    };
    // Once per mount: the updater is fixed for the provider's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Element fullscreen holds the prompt back until it ends.
  const syncWithFullscreen = useCallback(() => {
    const current = stateRef.current;
    if (isElementFullscreen()) {
      if (current.promptOpen) {
        promptPending.current = true;
        update({ promptOpen: false });
      }
    } else if (promptPending.current && current.availableVersion !== null && !current.promptOpen) {
      promptPending.current = false;
      update({ promptOpen: true });
    }
  }, [update]);

  useEffect(() => {
    document.addEventListener('fullscreenchange', syncWithFullscreen);
    document.addEventListener('webkitfullscreenchange', syncWithFullscreen);
    return () => {
      document.removeEventListener('fullscreenchange', syncWithFullscreen);
      document.removeEventListener('webkitfullscreenchange', syncWithFullscreen);
    };
  }, [syncWithFullscreen]);

  useEffect(syncWithFullscreen, [state.promptOpen, state.availableVersion, syncWithFullscreen]);

  const value = useMemo<DesktopUpdateContextValue>(() => {
    const hasUpdate = state.availableVersion !== null;
    return {
      currentVersion: state.currentVersion,
      availableVersion: state.availableVersion,
      hasUpdate,
      phase: state.phase,
      progress: state.progress,
      statusText: updateStatusText(state.phase, state.availableVersion, state.progress, state.error),
      statusTone: updateStatusTone(state.phase),
      isBusy: isBusyPhase(state.phase),
      actionLabel: updateActionLabel(state.phase, hasUpdate),
      releaseNotes: state.notes,
      errorMessage: state.error,
      promptOpen: state.promptOpen,
      checkForUpdates,
      installUpdate,
      dismissPrompt,
    };
  }, [state, checkForUpdates, installUpdate, dismissPrompt]);

  return (
    <DesktopUpdateContext.Provider value={value}>
      {children}
      <DesktopUpdatePrompt />
    </DesktopUpdateContext.Provider>
  );
}
