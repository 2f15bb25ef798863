import { useCallback, useRef, useState } from 'react';
import { Link } from 'react-router';
import { AI_WORKSPACES, openAiWorkspace, openFailureMessage, type AiWorkspace, type AiWorkspaceId } from '../services/aiDesignPortals';
import { trustedResourceHref, NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';
import '../styles/surfaces.css';
import './AiDesignPage.css';

/** The two course posters of the tutorials card (the built-in courses of the AI learning centre). */
const TUTORIAL_POSTERS = ['pai-ai-efficiency', 'ai-interactive-presentation']
  .map((id) => trustedResourceHref(`${NIVRA_STATIC_ORIGIN}/nivra/videos/ai-tutorials/2026-07-28/${id}/poster.jpg`, 'ai-tutorial'))
  .filter((href): href is string => href !== null);

type OpeningStatus = { kind: 'idle' } | { kind: 'error'; message: string };

/** Route page "NIVRA AI 设计": the three design workspaces and the way to the AI tutorials. */
export function AiDesignPage() {
  const [openingId, setOpeningId] = useState<AiWorkspaceId | null>(null);
  const [status, setStatus] = useState<OpeningStatus>({ kind: 'idle' });
  // Guards against a second click before React has re-rendered the disabled cards.
  const openingRef = useRef(false);

  const handleOpen = useCallback(async (workspace: AiWorkspace) => {
    if (openingRef.current) return;
    openingRef.current = true;
    setOpeningId(workspace.id);
    setStatus({ kind: 'idle' });
    try {
      await openAiWorkspace(workspace);
    } catch (error) {
      setStatus({ kind: 'error', message: openFailureMessage(workspace, error) });
    } finally {
      openingRef.current = false;
      setOpeningId(null);
    }
  }, []);

  return (
    <section className="ai-design" aria-labelledby="ai-design-title">
      <header className="ai-design__header">
        <p className="ai-design__eyebrow">AI DESIGN STUDIO</p>
        <h1 id="ai-design-title" className="ai-design__title">NIVRA AI 设计</h1>
        <p className="ai-design__lead">选择设计工作台，与客户一起把空间想法变成可讨论的方案。</p>
      </header>

      <ul className="ai-design__cards" aria-label="设计工作台">
        {AI_WORKSPACES.map((workspace) => {
          const opening = openingId === workspace.id;
          return (
            <li key={workspace.id} className={`ai-workspace surface-card ai-workspace--${workspace.id}`}>
              <div className="ai-workspace__top">
                <span className="ai-workspace__monogram" aria-hidden="true">{workspace.monogram}</span>
                <span className="ai-workspace__label">{workspace.label}</span>
              </div>
              <h2 className="ai-workspace__title">{workspace.title}</h2>
              <p className="ai-workspace__description">{workspace.description}</p>
              <ul className="ai-workspace__capabilities" aria-label={`${workspace.title}能力`}>
                {workspace.capabilities.map((capability) => (
                  <li key={capability}>{capability}</li>
                ))}
              </ul>
              <button
                type="button"
                className="ai-workspace__open"
                disabled={openingId !== null}
                aria-busy={opening}
                aria-label={`${opening ? '正在打开' : '进入设计工作台'}：${workspace.title}`}
                onClick={() => void handleOpen(workspace)}
              >
                {opening ? '正在打开' : '进入设计工作台'}
              </button>
            </li>
          );
        })}
      </ul>

      <p className={`ai-design__status${status.kind === 'error' ? ' ai-design__status--error' : ''}`} role="status" aria-live="polite">
        {status.kind === 'error' ? status.message : ''}
      </p>

      <Link to="/ai-design/academy" className="ai-design__academy">
        <span className="ai-design__academy-text">
          <span className="ai-design__academy-eyebrow">AI 学习中心</span>
          <span className="ai-design__academy-title">AI 设计教学课程</span>
          <span className="ai-design__academy-count">2 节课程</span>
        </span>
        <span className="ai-design__posters" aria-hidden="true">
          {TUTORIAL_POSTERS.map((href) => (
            <img key={href} src={href} alt="" loading="lazy" decoding="async" />
          ))}
        </span>
      </Link>
    </section>
  );
}
