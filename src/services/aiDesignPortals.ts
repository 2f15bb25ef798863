// The three AI design workspaces and how one is opened. Inside the desktop host a workspace opens
// in a window of its own tied to the signed-in employee (the PAI workspace with the employee's
// account, so it signs in by itself); the session is checked again after every asynchronous
// step, and a window opened for an employee who meanwhile signed out is closed again. In a
// browser preview the workspace opens in a new tab.

import { BUILD_PROFILE } from '../config/buildProfile';
import { currentAppSession, NIVRA_APP_API_BASE_URL, type AppSession } from './appAuth';
import { ServiceError } from './errors';
import { invokeHostCommand, isHostRuntime } from './hostBridge';
import { requestPaiCredentials, shouldUseManualPaiLogin, type PaiCredentials } from './paiCredentials';

export type AiWorkspaceId = 'dreamer' | 'pai-design' | 'kai';

export interface AiWorkspace {
  id: AiWorkspaceId;
  title: string;
  monogram: string;
  label: string;
  capabilities: readonly string[];
  description: string;
  /** Where the workspace lives; used as such only outside the host. */
  siteUrl: string;
}

export const AI_WORKSPACES: readonly AiWorkspace[] = Object.freeze([
  {
    id: 'dreamer',
    title: '梦享家',
    monogram: 'DREAMER',
    label: '灵感方案生成',
    capabilities: ['空间灵感', '方案预演', '客户沟通'],
    description: '从户型与生活方式出发，快速形成可沟通、可继续深化的空间灵感方案。',
    siteUrl: `${BUILD_PROFILE.origins.threeVjiaXrWorkspace}/dreamer/`,
  },
  {
    id: 'pai-design',
    title: '派设计',
    monogram: 'PAI',
    label: '专业方案推演',
    capabilities: ['智能出图', '材质搭配', '方案汇报'],
    description: '三维家和科朗德.尼芙拉联合研发，支持空间设计、材质搭配与方案汇报。',
    siteUrl: `${BUILD_PROFILE.origins.threeVjiaLayoutEditor}/editor/design`,
  },
  {
    id: 'kai',
    title: '酷设计',
    monogram: 'KU',
    label: 'AI 空间设计',
    capabilities: ['空房设计', '风格转换'],
    description: '酷家乐和科朗德.尼芙拉联合研发，支持空房设计与空间风格转换。',
    siteUrl: `${BUILD_PROFILE.origins.kujialeSite}/pub/site/ai-draw?scene=ai-decoration`,
  },
]);

/** The employee a portal window belongs to; the host derives the window's browser profile from it. */
export interface PortalSessionScope {
  tenantId: number;
  dealerId: number;
  userId: number;
  credentialVersion: number;
  apiOrigin: string;
}

/** What the opening flow needs from the outside; the defaults are the real ones. */
export interface AiPortalDependencies {
  isHost: () => boolean;
  invoke: <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;
  currentSession: () => AppSession | null;
  requestCredentials: () => Promise<PaiCredentials>;
  openTab: (url: string) => void;
  apiOrigin: string;
}

export const defaultAiPortalDependencies: AiPortalDependencies = {
  isHost: isHostRuntime,
  invoke: invokeHostCommand,
  currentSession: currentAppSession,
  requestCredentials: () => requestPaiCredentials(),
  openTab: (url) => {
    window.open(url, '_blank', 'noopener,noreferrer');
  },
  apiOrigin: new URL(NIVRA_APP_API_BASE_URL).origin,
};

/** Opens `workspace`; throws a `ServiceError` (or the host's failure) when it cannot. */
export async function openAiWorkspace(workspace: AiWorkspace, deps: AiPortalDependencies = defaultAiPortalDependencies): Promise<void> {
  if (!deps.isHost()) {
    deps.openTab(workspace.siteUrl);
    return;
  }
  if (workspace.id === 'dreamer') {
    await deps.invoke('open_ai_portal', { portal: 'dreamer', credentials: null, sessionScope: null });
    return;
  }

  const session = deps.currentSession();
  if (!session) throw new ServiceError('authentication_failed', `登录状态已失效，请重新登录后再打开${workspace.title}`);
  const scope: PortalSessionScope = {
    tenantId: session.user.tenantId,
    dealerId: session.user.dealerId,
    userId: session.user.userId,
    credentialVersion: 0,
    apiOrigin: deps.apiOrigin,
  };
  const changed = () => new ServiceError('authentication_failed', `登录状态已发生变化，请重新打开${workspace.title}`);
  const stillActive = () => {
    const now = deps.currentSession();
    return !!now && now.user.tenantId === scope.tenantId && now.user.dealerId === scope.dealerId && now.user.userId === scope.userId;
  };
  let opened = false;
  const close = () =>
    workspace.id === 'kai' ? deps.invoke('close_kai_portal', { sessionScope: scope }) : deps.invoke('close_pai_portal');
  // After each step: the account must still be the one the window was opened for.
  const checkSession = async () => {
    if (stillActive()) return;
    if (opened) await close().catch(() => {});
    throw changed();
  };

  await checkSession();
  if (workspace.id === 'kai') {
    await deps.invoke('open_ai_portal', { portal: 'kai', credentials: null, sessionScope: scope });
    opened = true;
    await checkSession();
    return;
  }

  if ((await deps.invoke<boolean>('focus_existing_pai_portal', { sessionScope: scope })) === true) {
    opened = true;
    await checkSession();
    return;
  }

  let credentials: PaiCredentials;
  try {
    credentials = await deps.requestCredentials();
  } catch (error) {
    // A sign-out during the request is reported as such, whatever the request said.
    await checkSession();
    if (!shouldUseManualPaiLogin(error)) throw error;
    await deps.invoke('open_ai_portal', { portal: 'pai-design', credentials: null, sessionScope: scope });
    opened = true;
    await checkSession();
    return;
  }
  await checkSession();
  await deps.invoke('open_ai_portal', {
    portal: 'pai-design',
    credentials: { username: credentials.username, password: credentials.password },
    sessionScope: { ...scope, credentialVersion: credentials.credentialVersion },
  });
  opened = true;
  await checkSession();
}

/** The text shown after a failed opening. */
export function openFailureMessage(workspace: AiWorkspace, error: unknown): string {
  return error instanceof ServiceError ? error.message : `${workspace.title}窗口未能打开，请重试。`;
}
