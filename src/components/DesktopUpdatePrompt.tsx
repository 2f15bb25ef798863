import { useEffect, useId, useRef } from 'react';
import { createPortal } from 'react-dom';
import { ArrowRight, Download, LoaderCircle, RefreshCw, ShieldCheck } from 'lucide-react';
import { canDismissPhase, isBusyPhase, promptTexts, useDesktopUpdate } from '../app/desktopUpdateState';
import '../styles/surfaces.css';
import '../styles/buttons.css';
import '../styles/desktop-update.css';

const FOCUSABLE = 'button, a[href], input, select, textarea, [tabindex]';
const DEFAULT_NOTES = '包含体验优化、稳定性改进与必要的安全更新。';

function focusableIn(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !(element as HTMLButtonElement).disabled && element.getAttribute('tabindex') !== '-1',
  );
}

/** The modal dialog that presents an update and follows its download, install and restart. */
export function DesktopUpdatePrompt() {
  const update = useDesktopUpdate();
  const open = update.promptOpen && update.availableVersion !== null;
  if (!open || typeof document === 'undefined') return null;
  return createPortal(<PromptDialog />, document.body);
}

function PromptDialog() {
  const { phase, progress, currentVersion, availableVersion, releaseNotes, errorMessage, installUpdate, dismissPrompt } =
    useDesktopUpdate();
  const titleId = useId();
  const summaryId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);
  const busy = isBusyPhase(phase);
  const dismissible = canDismissPhase(phase);
  const { detail, primary } = promptTexts(phase, progress);
  const showProgress = progress !== null || busy;
  // After a failure or an install that still needs a restart, the detail line says so.
  const showDetail = showProgress || phase === 'error' || phase === 'restartRequired';
  const rounded = progress === null ? null : Math.round(Math.min(100, progress));
  const latest = useRef({ dismissible, dismissPrompt });
  latest.current = { dismissible, dismissPrompt };

  // Opening: the rest of the application becomes inert; closing gives everything back.
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const root = document.getElementById('root');
    const madeInert = root !== null && !root.hasAttribute('inert');
    if (madeInert) root.setAttribute('inert', '');
    return () => {
      if (madeInert) root.removeAttribute('inert');
      previous?.focus();
    };
  }, []);

  useEffect(() => {
    if (busy) dialogRef.current?.focus();
    else primaryRef.current?.focus();
  }, [busy]);

  // While open, no key reaches the page's own shortcuts; Escape dismisses, Tab stays inside.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      event.stopPropagation();
      const dialog = dialogRef.current;
      if (!dialog) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        if (latest.current.dismissible) latest.current.dismissPrompt();
        return;
      }
      if (event.key !== 'Tab') return;
      event.preventDefault();
      const items = focusableIn(dialog);
      if (items.length === 0) {
        dialog.focus();
        return;
      }
      const at = items.indexOf(document.activeElement as HTMLElement);
      const last = items.length - 1;
      let next: number;
      if (at === -1) next = event.shiftKey ? last : 0;
      else if (event.shiftKey) next = at === 0 ? last : at - 1;
      else next = at === last ? 0 : at + 1;
      items[next]?.focus();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);

  const PrimaryIcon = busy ? LoaderCircle : phase === 'error' || phase === 'restartRequired' ? RefreshCw : Download;

  return (
    <div className="update-prompt-layer modal-layer">
      <div className="update-prompt-backdrop" />
      <div
        ref={dialogRef}
        className="update-prompt modal-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={summaryId}
        tabIndex={-1}
      >
        <div className="update-prompt__rail">
          <span>版本更新</span>
          <span className="update-prompt__rail-version">v{availableVersion}</span>
        </div>
        <div className="update-prompt__body">
          <header className="update-prompt__heading">
            <ShieldCheck aria-hidden="true" className="update-prompt__shield" />
            <div>
              <p className="update-prompt__eyebrow">安全签名更新</p>
              <h2 id={titleId} className="update-prompt__title">
                发现新版本 {availableVersion}
              </h2>
            </div>
          </header>
          <p id={summaryId} className="update-prompt__summary">
            建议现在更新，以获得最新功能与稳定性改进。下载完成后，应用会自动安装并重新启动。
          </p>
          <div className="update-prompt__route" role="group" aria-label="版本变化">
            <div>
              <span className="update-prompt__route-label">当前版本</span>
              <span className="update-prompt__route-version">v{currentVersion}</span>
            </div>
            <ArrowRight aria-hidden="true" className="update-prompt__arrow" />
            <div>
              <span className="update-prompt__route-label">最新版本</span>
              <span className="update-prompt__route-version">v{availableVersion}</span>
            </div>
          </div>
          <section className="update-prompt__notes" aria-label="本次更新">
            <h3>本次更新</h3>
            <p>{releaseNotes !== '' ? releaseNotes : DEFAULT_NOTES}</p>
          </section>
          {showDetail ? (
            <div className="update-prompt__progress" aria-live="polite">
              <div className="update-prompt__progress-text">
                <span>{detail}</span>
                {rounded !== null ? <span>{rounded}%</span> : null}
              </div>
              {showProgress ? (
              <div
                className={`update-prompt__bar${rounded === null ? ' update-prompt__bar--indeterminate' : ''}`}
                role="progressbar"
                aria-label="更新进度"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={rounded ?? undefined}
              >
                <span style={rounded === null ? undefined : { width: `${rounded}%` }} />
              </div>
              ) : null}
            </div>
          ) : null}
          {errorMessage ? (
            <p className="update-prompt__error" role="alert">
              {errorMessage}
            </p>
          ) : null}
          <div className="update-prompt__actions">
            <button type="button" className="button-secondary" disabled={!dismissible} onClick={dismissPrompt}>
              {phase === 'restartRequired' ? '稍后重启' : '稍后提醒'}
            </button>
            <button
              ref={primaryRef}
              type="button"
              className="button-secondary button-secondary--primary"
              disabled={busy}
              onClick={() => void installUpdate()}
            >
              <PrimaryIcon aria-hidden="true" className={busy ? 'update-prompt__spin' : undefined} />
              {primary}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
