import { act, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { installFakeHost } from './test/fakeHost';

it('marks the platform, replaces the placeholder and then reports start-up once', async () => {
  document.body.innerHTML = '<div id="root"><div class="startup-placeholder" aria-hidden="true"></div></div>';
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
  const seenAtReport: Array<{ platform: string | null; placeholder: boolean }> = [];
  const host = installFakeHost({
    invoke: async () => {
      seenAtReport.push({
        platform: document.documentElement.getAttribute('data-desktop-platform'),
        placeholder: document.querySelector('.startup-placeholder') !== null,
      });
      return null;
    },
  });

  await act(async () => {
    await import('./main');
  });

  expect(screen.getByRole('main', { name: 'NIVRA 尼芙拉数字展厅' })).toBeTruthy();
  expect(screen.getByRole('img', { name: 'NIVRA 尼芙拉' }).getAttribute('src')).toBe('/assets/brand/nivra-logo.png');
  expect(host.invoke.mock.calls).toEqual([['complete_startup']]);
  expect(seenAtReport).toEqual([{ platform: 'windows', placeholder: false }]);
});
