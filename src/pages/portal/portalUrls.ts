// Which outside pages the in-app web portal may show, and under what title.

import { BUILD_PROFILE } from '../../config/buildProfile';

export interface PortalOrigins {
  brandSite: string;
  partnerSite: string;
  threeVjiaDreamer: string;
  threeVjiaLayoutAi: string;
  threeVjiaSignIn: string;
}

/** The partner brand's website title. */
export const PARTNER_SITE_TITLE = '哈尔文官网';
export const DEFAULT_PORTAL_TITLE = '网页内容';
const TITLE_LIMIT = 24;

function normalizedOrigin(value: string | undefined): string | null {
  if (!value) return null;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' ? url.origin : null;
  } catch {
    return null;
  }
}

export function createPortalPolicy(origins: PortalOrigins) {
  const titles = new Map<string, string>();
  const add = (origin: string, title: string) => {
    const normalized = normalizedOrigin(origin);
    if (normalized) titles.set(normalized, title);
  };
  add(origins.brandSite, '尼芙拉品牌官网');
  add(origins.partnerSite, PARTNER_SITE_TITLE);
  add(origins.threeVjiaDreamer, '梦享家');
  add(origins.threeVjiaLayoutAi, '派设计');
  add(origins.threeVjiaSignIn, '派设计');
  const brandOrigin = normalizedOrigin(origins.brandSite);

  /** The address when it is an https page of a trusted origin without user information; else null. */
  function validatedPortalUrl(raw: string | null | undefined): URL | null {
    if (typeof raw !== 'string' || raw.trim() === '') return null;
    let url: URL;
    try {
      url = new URL(raw.trim());
    } catch {
      return null;
    }
    if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
    return titles.has(url.origin) ? url : null;
  }

  /** The brand's own website refuses to be framed. */
  function portalRequiresApplicationWindow(url: URL): boolean {
    return url.origin === brandOrigin;
  }

  /** A known site's fixed title, else the requested one (trimmed, at most 24 characters). */
  function portalTitle(url: URL | null, requested: string | null | undefined): string {
    if (!url) return DEFAULT_PORTAL_TITLE;
    const fixed = titles.get(url.origin);
    if (fixed) return fixed;
    const trimmed = (requested ?? '').trim();
    return trimmed === '' ? DEFAULT_PORTAL_TITLE : Array.from(trimmed).slice(0, TITLE_LIMIT).join('');
  }

  return { validatedPortalUrl, portalRequiresApplicationWindow, portalTitle };
}

const origins = BUILD_PROFILE.origins;
const policy = createPortalPolicy({
  brandSite: origins.brandSite ?? '',
  partnerSite: origins.partnerSite ?? '',
  threeVjiaDreamer: origins.threeVjiaXrWorkspace ?? '',
  threeVjiaLayoutAi: origins.threeVjiaLayoutEditor ?? '',
  threeVjiaSignIn: origins.threeVjiaSignIn ?? '',
});

export const validatedPortalUrl = policy.validatedPortalUrl;
export const portalRequiresApplicationWindow = policy.portalRequiresApplicationWindow;
export const portalTitle = policy.portalTitle;
