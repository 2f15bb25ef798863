// The build profile the UI was compiled with (config/profiles/<name>.json, chosen with
// NIVRA_PROFILE at build time). This module is the only place that reads the compiled-in values;
// everything else imports them from here.

/** Application identity, identical to the one the host is built with. */
export interface ApplicationIdentity {
  readonly productName: string;
  readonly executable: string;
  readonly applicationId: string;
  readonly version: string;
}

export interface BuildProfile {
  /** Profile name, for example "demo" or "production". */
  readonly name: string;
  readonly identity: ApplicationIdentity;
  /** Outside origins by role (appApi, contentCdn, videoOnDemand, …), each `scheme://host[:port]`. */
  readonly origins: Readonly<Record<string, string>>;
  /** Roles that cover a whole domain (threeVjia, ezvizCloud, …), as origin patterns. */
  readonly domains: Readonly<Record<string, readonly string[]>>;
}

declare const __NIVRA_BUILD_PROFILE__: BuildProfile;
declare const __NIVRA_DEVELOPMENT_BUILD__: boolean;
declare const __NIVRA_TEST_HOOKS__: boolean;

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

export const BUILD_PROFILE: BuildProfile = deepFreeze(__NIVRA_BUILD_PROFILE__);

/** True in a development build (`vite` or `vite build --mode development`). */
export const IS_DEVELOPMENT_BUILD: boolean = __NIVRA_DEVELOPMENT_BUILD__;

/** True only in the UI embedded by test builds of the host (end-to-end probes). */
export const HAS_TEST_HOOKS: boolean = __NIVRA_TEST_HOOKS__;

