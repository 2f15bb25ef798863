// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createPortalPolicy } from './portalUrls';

const policy = createPortalPolicy({
  brandSite: 'https://www.brand.example',
  partnerSite: 'https://www.partner.example',
  threeVjiaDreamer: 'https://dream.3d.example',
  threeVjiaLayoutAi: 'https://ai.3d.example',
  threeVjiaSignIn: 'https://passport.3d.example',
});

describe('portal addresses', () => {
  it.each([
    ['trusted page', 'https://www.partner.example/story?a=1', true],
    ['trusted origin on the default port spelled out', 'https://www.partner.example:443/', true],
    ['http instead of https', 'http://www.partner.example/', false],
    ['another port', 'https://www.partner.example:8443/', false],
    ['user information', 'https://user:pw@www.partner.example/', false],
    ['user name only', 'https://user@www.partner.example/', false],
    ['untrusted host', 'https://evil.example/', false],
    ['look-alike subdomain', 'https://www.partner.example.evil.example/', false],
    ['script scheme', 'javascript:alert(1)', false],
    ['not an address', 'partner', false],
    ['missing', null, false],
  ])('%s', (_name, raw, accepted) => {
    expect(policy.validatedPortalUrl(raw) !== null).toBe(accepted);
  });

  it('sends only the brand website to a separate window', () => {
    expect(policy.portalRequiresApplicationWindow(new URL('https://www.brand.example/about'))).toBe(true);
    expect(policy.portalRequiresApplicationWindow(new URL('https://www.partner.example/'))).toBe(false);
  });
});

describe('portal title', () => {
  it.each([
    ['no valid address', null, '随便', '网页内容'],
    ['a known host wins over the request', 'https://dream.3d.example/x', '别的标题', '梦享家'],
    ['sign-in counts as the layout tool', 'https://passport.3d.example/login', '', '派设计'],
    ['the brand website', 'https://www.brand.example/', '', '尼芙拉品牌官网'],
  ])('%s', (_name, raw, requested, title) => {
    expect(policy.portalTitle(raw ? policy.validatedPortalUrl(raw) : null, requested)).toBe(title);
  });

  it('trims and cuts a requested title to 24 characters on a host without a fixed title', () => {
    const open = createPortalPolicy({ brandSite: '', partnerSite: '', threeVjiaDreamer: '', threeVjiaLayoutAi: '', threeVjiaSignIn: '' });
    const url = new URL('https://any.example/');
    expect(open.portalTitle(url, `  ${'字'.repeat(30)} `)).toBe('字'.repeat(24));
    expect(open.portalTitle(url, '   ')).toBe('网页内容');
  });
});
