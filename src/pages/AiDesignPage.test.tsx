import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';

const pending: Array<() => void> = [];
const openAiWorkspace = vi.fn(() => new Promise<void>((resolve) => pending.push(resolve)));
vi.mock('../services/aiDesignPortals', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/aiDesignPortals')>()),
  openAiWorkspace: (...args: unknown[]) => openAiWorkspace(...(args as [])),
}));

const { AiDesignPage } = await import('./AiDesignPage');

describe('AiDesignPage', () => {
  it('opens one workspace at a time and ignores a second click meanwhile', async () => {
    render(<MemoryRouter><AiDesignPage /></MemoryRouter>);
    const pai = screen.getByRole('button', { name: '进入设计工作台：派设计' });
    fireEvent.click(pai);
    fireEvent.click(pai);
    fireEvent.click(screen.getByRole('button', { name: '进入设计工作台：酷设计' }));
    expect(openAiWorkspace).toHaveBeenCalledTimes(1);
    expect((screen.getByRole('button', { name: '正在打开：派设计' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: '进入设计工作台：梦享家' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => pending.shift()!());
    expect((screen.getByRole('button', { name: '进入设计工作台：派设计' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole('link', { name: /2 节课程/ }).getAttribute('href')).toBe('/ai-design/academy');
  }, 30_000);
});
