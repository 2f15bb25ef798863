// @vitest-environment node
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';
import { BUILD_PROFILE, IS_DEVELOPMENT_BUILD } from './buildProfile';

it('carries the identity and outside origins of the selected profile, frozen', () => {
  const name = process.env.NIVRA_PROFILE?.trim() || 'demo';
  const file = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'config', 'profiles', `${name}.json`);
  const profile = JSON.parse(readFileSync(file, 'utf8'));
  expect(BUILD_PROFILE).toEqual({
    name,
    identity: {
      productName: profile.identity.productName,
      executable: profile.identity.executable,
      applicationId: profile.identity.applicationId,
      version: profile.identity.version,
    },
    origins: profile.origins,
    domains: profile.domains,
  });
  expect(Object.isFrozen(BUILD_PROFILE.origins)).toBe(true);
  expect(Object.isFrozen(BUILD_PROFILE.domains[Object.keys(profile.domains)[0] ?? ''])).toBe(true);
  expect(IS_DEVELOPMENT_BUILD).toBe(false);
});
