import { describe, expect, it } from 'vitest';
import type { AppSession, AppUser } from './appAuth';
import { AI_WORKSPACES, openAiWorkspace, openFailureMessage, type AiPortalDependencies, type AiWorkspaceId } from './aiDesignPortals';
import { ServiceError } from './errors';
import type { PaiCredentials } from './paiCredentials';

const workspace = (id: AiWorkspaceId) => AI_WORKSPACES.find((w) => w.id === id)!;

function session(userId: number): AppSession {
  const user = { userId, tenantId: 1, dealerId: 101 } as AppUser;
  return { accessToken: 'a', tokenType: 'Bearer', expiresAt: Date.now() + 600_000, user };
}

/** Fake host and session: records every command; `credentials` decides the credential answer. */
function harness(options: { credentials?: () => Promise<PaiCredentials>; focus?: boolean } = {}) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  let current: AppSession | null = session(10001);
  const deps: AiPortalDependencies = {
    isHost: () => true,
    invoke: async <T,>(name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      return (name === 'focus_existing_pai_portal' ? (options.focus ?? false) : null) as T;
    },
    currentSession: () => current,
    requestCredentials: options.credentials ?? (async () => ({ username: 'u "\\', password: ' p ', credentialVersion: 3 })),
    openTab: (url) => calls.push(['tab', { url }]),
    apiOrigin: 'https://api.nivra.example',
  };
  return { calls, deps, signOut: () => (current = null), switchTo: (id: number) => (current = session(id)) };
}

const scope = (credentialVersion = 0) => ({ tenantId: 1, dealerId: 101, userId: 10001, credentialVersion, apiOrigin: 'https://api.nivra.example' });

describe('openAiWorkspace', () => {
  it('opens PAI with the account and its version after no window was found', async () => {
    const { calls, deps } = harness();
    await openAiWorkspace(workspace('pai-design'), deps);
    expect(calls).toEqual([
      ['focus_existing_pai_portal', { sessionScope: scope() }],
      ['open_ai_portal', { portal: 'pai-design', credentials: { username: 'u "\\', password: ' p ' }, sessionScope: scope(3) }],
    ]);
  });

  it('stops at an existing window of the same employee', async () => {
    const { calls, deps } = harness({ focus: true });
    await openAiWorkspace(workspace('pai-design'), deps);
    expect(calls.map(([name]) => name)).toEqual(['focus_existing_pai_portal']);
  });

  it('signing out during the credential request closes nothing and says the session changed', async () => {
    const h = harness({
      credentials: async () => {
        h.signOut();
        throw new ServiceError('token_expired', '登录已过期，请重新登录');
      },
    });
    await expect(openAiWorkspace(workspace('pai-design'), h.deps)).rejects.toMatchObject({
      code: 'authentication_failed',
      message: '登录状态已发生变化，请重新打开派设计',
    });
    expect(h.calls.map(([name]) => name)).toEqual(['focus_existing_pai_portal']);
  });

  it('a switch of account right after the window opened closes it again', async () => {
    const h = harness();
    const invoke = h.deps.invoke;
    h.deps.invoke = async (name, args) => {
      const result = await invoke(name, args);
      if (name === 'open_ai_portal') h.switchTo(10002);
      return result as never;
    };
    await expect(openAiWorkspace(workspace('kai'), h.deps)).rejects.toMatchObject({ message: '登录状态已发生变化，请重新打开酷设计' });
    expect(h.calls).toEqual([
      ['open_ai_portal', { portal: 'kai', credentials: null, sessionScope: scope() }],
      ['close_kai_portal', { sessionScope: scope() }],
    ]);
  });

  it('a manual-login code opens PAI without an account at version 0', async () => {
    const { calls, deps } = harness({
      credentials: async () => {
        throw new ServiceError('pai_credentials_not_configured', '当前员工尚未开通派设计账号');
      },
    });
    await openAiWorkspace(workspace('pai-design'), deps);
    expect(calls.at(-1)).toEqual(['open_ai_portal', { portal: 'pai-design', credentials: null, sessionScope: scope() }]);
  });

  it('a password of spaces in the answer keeps the window shut', async () => {
    const { calls, deps } = harness({
      credentials: async () => {
        throw new ServiceError('bad_response', '响应字段 credentials.password 无效');
      },
    });
    await expect(openAiWorkspace(workspace('pai-design'), deps)).rejects.toMatchObject({ message: '响应字段 credentials.password 无效' });
    expect(calls.map(([name]) => name)).toEqual(['focus_existing_pai_portal']);
  });

  it('needs a session for PAI and KAI, not for Dreamer', async () => {
    const h = harness();
    h.signOut();
    await expect(openAiWorkspace(workspace('kai'), h.deps)).rejects.toMatchObject({ message: '登录状态已失效，请重新登录后再打开酷设计' });
    await openAiWorkspace(workspace('dreamer'), h.deps);
    expect(h.calls).toEqual([['open_ai_portal', { portal: 'dreamer', credentials: null, sessionScope: null }]]);
  });

  it('opens a new tab outside the host', async () => {
    const h = harness();
    h.deps.isHost = () => false;
    await openAiWorkspace(workspace('kai'), h.deps);
    expect(h.calls).toEqual([['tab', { url: expect.stringMatching(/\/pub\/site\/ai-draw\?scene=ai-decoration$/) }]]);
  });

  it('shows service messages and a general text for other failures', () => {
    expect(openFailureMessage(workspace('kai'), new ServiceError('x', '服务说明'))).toBe('服务说明');
    expect(openFailureMessage(workspace('kai'), new Error('window'))).toBe('酷设计窗口未能打开，请重试。');
  });
});
