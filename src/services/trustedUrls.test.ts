import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BUILD_PROFILE } from '../config/buildProfile';
import * as buildPolicy from './trustedUrls';
import { createTrustedUrlPolicy, validatedGatewayBaseUrl, type TrustedResourceKind } from './trustedUrls';

const profilesDirectory = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'config', 'profiles');

function profileOrigins(name: string) {
  const profile = JSON.parse(readFileSync(join(profilesDirectory, `${name}.json`), 'utf8')) as { origins: Record<string, string> };
  return { contentCdn: profile.origins.contentCdn!, documentStorage: profile.origins.documentStorage! };
}

describe.each(['demo', 'production'])('under the %s profile', (profileName) => {
  const origins = profileOrigins(profileName);
  const policy = createTrustedUrlPolicy(origins);
  const cdn = new URL(origins.contentCdn);
  const storage = new URL(origins.documentStorage);
  /** The CDN origin as configured, e.g. "https://static.nivra.example" or "https://127.0.0.1:4097". */
  const C = cdn.origin;
  /** The CDN host with its port, if the profile has one. */
  const H = cdn.host;
  const S = storage.origin;
  const port = cdn.port === '' ? '' : `:${cdn.port}`;
  const elsewherePort = cdn.port === '1' ? ':2' : ':1';

  it('derives the constants from the configured CDN origin', () => {
    expect(policy).toMatchObject({
      NIVRA_STATIC_HOST: cdn.hostname,
      NIVRA_STATIC_ORIGIN: C,
      NIVRA_CONTENT_BASE_URL: `${C}/nivra/app-content/2026-08-04-v1/`,
      CASE_GALLERY_CATALOG_URL: `${C}/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseGalleryCatalog.json`,
      CASE_VIDEO_CATALOG_URL: `${C}/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseVideoCatalog.json`,
      HALVERN_PRODUCT_CATALOG_BASE_URL: `${C}/nivra/product-catalog/2026-08-14-halvern-v1/`,
      HALVERN_PRODUCT_CATALOG_URL: `${C}/nivra/product-catalog/2026-08-14-halvern-v1/catalog.json`,
    });
    expect(policy.KNOWLEDGE_IMAGE_ORIGINS).toEqual([C, S]);
  });

  describe('trustedResourceUrl', () => {
    const admitted: Array<[TrustedResourceKind, string, string?]> = [
      ['app-content', `${C}/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseGalleryCatalog.json`],
      ['case-gallery-image', `${C}/nivra/picture-gallery/ab/abcdef.jpg?x-oss-process=image/resize,w_960`],
      ['case-gallery-image', `${C}/nivra/app-content/media/public/cover.jpg`],
      ['case-video', `  ${C}/nivra/videos/cases/whole-home-01/master.mp4\n`, `${C}/nivra/videos/cases/whole-home-01/master.mp4`],
      ['brand-video', `${C}/nivra/videos/brand/brand-01/master.mp4`],
      ['ai-tutorial', `${C}/nivra/videos/ai-tutorials/catalog.json`],
      ['material-texture', `${C}/nivra/material-textures/2026-07-24-v1/display/ab/ab.webp`],
      ['case-gallery-image', `HTTPS://${H.toUpperCase()}/nivra/picture-gallery/a.jpg`, `${C}/nivra/picture-gallery/a.jpg`],
      ['case-gallery-image', `${C}/nivra/picture-gallery/a/%2e%2E/b.jpg`, `${C}/nivra/picture-gallery/b.jpg`],
      ['case-gallery-image', `https://${cdn.hostname}${cdn.port === '' ? ':443' : port}/nivra/picture-gallery/a.jpg`, `${C}/nivra/picture-gallery/a.jpg`],
    ];
    it.each(admitted)('admits %s %j', (kind, raw, expected = raw) => {
      expect(policy.trustedResourceUrl(raw, kind)?.href).toBe(expected);
    });

    const galleryPath = '/nivra/picture-gallery/ab/abcdef.jpg';
    const refused: Array<[string, unknown, TrustedResourceKind?]> = [
      ['an explicit other port', `https://${cdn.hostname}${elsewherePort}${galleryPath}`],
      ['a fragment', `${C}${galleryPath}#top`],
      ['an empty fragment', `${C}${galleryPath}#`],
      ['a user name and password', `https://editor:secret@${H}${galleryPath}`],
      ['a user name', `https://editor@${H}${galleryPath}`],
      ['a folder', `${C}/nivra/picture-gallery/ab/`],
      ['http on the CDN host', `http://${H}${galleryPath}`],
      ['another kind\'s folder', `${C}/nivra/videos/cases/a/poster.jpg`, 'case-gallery-image'],
      ['the brand videos for case videos', `${C}/nivra/videos/brand/a/master.mp4`, 'case-video'],
      ['the shared folder\'s parent', `${C}/nivra/app-content/media/cover.jpg`],
      ['a path in other letter case', `${C}/NIVRA/picture-gallery/a.jpg`],
      ['a look-alike subdomain', `https://${cdn.hostname}.attacker.example${port}${galleryPath}`],
      ['a look-alike prefix', `https://cdn-${cdn.hostname}${port}${galleryPath}`],
      ['the CDN host as user info', `https://${H}@attacker.example${galleryPath}`],
      ['the CDN host after a backslash', `https://attacker.example\\@${H}${galleryPath}`],
      ['the CDN host in the path', `https://attacker.example/${H}${galleryPath}`],
      ['an IPv6 loopback literal', `https://[::1]${port}${galleryPath}`],
      ['an IPv4-mapped IPv6 literal', `https://[::ffff:127.0.0.1]${port}${galleryPath}`],
      ['encoded dots leaving the folder', `${C}/nivra/picture-gallery/%2e%2e/%2E%2e/nivra/videos/brand/a.jpg`],
      ['backslashes leaving the folder', `${C}/nivra/picture-gallery\\..\\..\\private\\a.jpg`],
      ['another scheme', `ftp://${H}${galleryPath}`],
      ['a script', 'javascript:alert(1)//nivra/picture-gallery/a.jpg'],
      ['a scheme-relative text', `//${H}${galleryPath}`],
      ['a path alone', galleryPath],
      ['an empty text', ''],
      ['no text at all', null],
      ['a number', 42],
    ];
    it.each(refused)('refuses %s', (_case, raw, kind = 'case-gallery-image') => {
      expect(policy.trustedResourceUrl(raw, kind)).toBeNull();
    });

    it.each<[TrustedResourceKind, string]>([
      ['app-content', `${C}/nivra/app-content/2026-08-04-v1/a.json`],
      ['case-video', `${C}/nivra/videos/cases/a/master.mp4`],
      ['ai-tutorial', `${C}/nivra/videos/ai-tutorials/a.mp4`],
      ['material-texture', `${C}/nivra/material-textures/a.webp`],
    ])('refuses a port, a fragment, credentials and a trailing "/" for %s', (kind, good) => {
      const url = new URL(good);
      const variants = [
        `https://${cdn.hostname}${elsewherePort}${url.pathname}`,
        `${good}#x`,
        `https://u:p@${H}${url.pathname}`,
        `${good}/`,
      ];
      expect(policy.trustedResourceUrl(good, kind)).not.toBeNull();
      expect(variants.map((variant) => policy.trustedResourceUrl(variant, kind))).toEqual([null, null, null, null]);
    });

    // The text form takes a shortcut for plainly spelled URLs; it must agree with the URL form
    // everywhere, above all on the spellings next to the shortcut's edge.
    it('has a text form that agrees with the URL form on every case', () => {
      const G = `${C}/nivra/picture-gallery`;
      const edges = [
        `${G}/a/./b.jpg`, `${G}/a/../b.jpg`, `${G}/../videos/brand/b.mp4`, `${G}/a/.`, `${G}/a/..`, `${G}/.hidden.jpg`,
        `${G}/a/%2e%2e/b.jpg`, `${G}/a%2Fb.jpg`, `${G}//b.jpg`, `${G}/a~b_c-d.e.jpg`, `${G}/a b.jpg`, `${G}/a\tb.jpg`,
        `${G}/a.jpg?w=1`, `${G}/a.jpg?`, `${G}/a.jpg#`, `${G}/`, `${G}`, `${G}/尼芙拉.jpg`, `${C}/nivra/picture-galleryx/a.jpg`,
        `${C}/nivra/app-content/media/public/a.jpg`, `${C}/nivra/app-content/media/public/../private/a.jpg`,
        `${C}:/nivra/picture-gallery/a.jpg`, `${C}./nivra/picture-gallery/a.jpg`, `\t${G}/a.jpg `,
      ];
      const kinds: TrustedResourceKind[] = ['app-content', 'case-gallery-image', 'case-video', 'brand-video', 'ai-tutorial', 'material-texture', 'knowledge-image'];
      const inputs: unknown[] = [...admitted.map(([, raw]) => raw), ...refused.map(([, raw]) => raw), ...edges];
      for (const kind of kinds) {
        for (const raw of inputs) {
          expect([kind, raw, policy.trustedResourceHref(raw, kind)]).toEqual([kind, raw, policy.trustedResourceUrl(raw, kind)?.href ?? null]);
        }
      }
      expect(policy.trustedResourceHref(`${G}/a.jpg`, 'case-gallery-image')).toBe(`${G}/a.jpg`);
    });
  });

  describe('knowledge images', () => {
    it.each([
      [`${S}/render/page-1.PNG`, `${S}/render/page-1.PNG`],
      [`${S}/render/page-1.jpeg?x-oss-process=image/resize,w_800`, `${S}/render/page-1.jpeg?x-oss-process=image/resize,w_800`],
      [`${C}/anything/photo.heic`, `${C}/anything/photo.heic`],
      [`http://${storage.host}/render/page-1.webp`, `${S}/render/page-1.webp`],
    ])('admits %j as %j', (raw, expected) => {
      expect(policy.trustedKnowledgeImageUrl(raw)).toBe(expected);
    });

    it.each([
      ['no extension', `${S}/render/page-1`],
      ['a GIF', `${S}/render/anim.gif`],
      ['an extension only in the query', `${S}/render/page?name=a.png`],
      ['an extension on a folder', `${S}/render/a.png/b`],
      ['a folder', `${S}/render/a.png/`],
      ['a fragment', `${S}/render/a.png#p`],
      ['credentials', `https://u:p@${storage.host}/a.png`],
      ['http on the CDN', `http://${H}/a.png`],
      ['http on another host', 'http://images.attacker.example/a.png'],
      ['a look-alike storage host', `https://${storage.hostname}.attacker.example${storage.port ? `:${storage.port}` : ''}/a.png`],
      ['unparsable text', 'not a url.png'],
    ])('refuses %s', (_case, raw) => {
      expect(policy.trustedKnowledgeImageUrl(raw)).toBeNull();
    });
  });

  describe('trustedProductImageUrl', () => {
    const display = `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/ab/abcdef.webp`;
    it.each([
      [display, display],
      [`  ${display}  `, display],
      [`${C}/nivra/app-content/media/public/sofa.JPG`, `${C}/nivra/app-content/media/public/sofa.JPG`],
      [`${C}/nivra/app-content/2026-08-04-v1/products/door-01.png`, `${C}/nivra/app-content/2026-08-04-v1/products/door-01.png`],
      [`${C}/nivra/material-textures/2026-07-24-v1/thumbnails/ab/ab.webp`, `${C}/nivra/material-textures/2026-07-24-v1/thumbnails/ab/ab.webp`],
      [`${C}/nivra/product-catalog/2026-08-10-v1/display/ab/ab.webp`, `${C}/nivra/product-catalog/2026-08-10-v1/display/ab/ab.webp`],
    ])('admits %j', (raw, expected) => {
      expect(policy.trustedProductImageUrl(raw)).toBe(expected);
    });

    it.each([
      ['a query', `${display}?w=960`],
      ['an empty query', `${display}?`],
      ['a fragment', `${display}#x`],
      ['a ".." segment', `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/../masters/a.webp`],
      ['a "." segment', `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/./a.webp`],
      ['a ".." segment after a backslash', `${C}/nivra/app-content/media/public\\..\\x.jpg`],
      ['"masters" as a segment', `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/Masters/a.webp`],
      ['the masters folder', `${C}/nivra/product-catalog/2026-08-10-v1/masters/ab/ab.webp`],
      ['an encoded slash', `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/..%2Fmasters%2fa.webp`],
      ['an encoded lower-case slash', `${C}/nivra/app-content/media/public/a%2fb.jpg`],
      ['an encoded dot', `${C}/nivra/app-content/media/public/%2E%2E/x.jpg`],
      ['an encoded backslash', `${C}/nivra/app-content/media/public/a%5Cb.jpg`],
      ['a JPEG under a webp-only folder', `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/ab/ab.jpg`],
      ['the bare folder', `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/`],
      ['the folder without its slash', `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display`],
      ['no extension', `${C}/nivra/app-content/media/public/sofa`],
      ['an unlisted folder', `${C}/nivra/picture-gallery/a.webp`],
      ['http', display.replace('https:', 'http:')],
      ['another port', `https://${cdn.hostname}${elsewherePort}/nivra/app-content/media/public/a.jpg`],
      ['credentials', `https://u@${H}/nivra/app-content/media/public/a.jpg`],
      ['a look-alike host', `https://${cdn.hostname}.attacker.example${port}/nivra/app-content/media/public/a.jpg`],
      ['an empty text', '  '],
    ])('refuses %s', (_case, raw) => {
      expect(policy.trustedProductImageUrl(raw)).toBeNull();
    });
  });

  describe('catalogue URLs', () => {
    const halvern = `${C}/nivra/product-catalog/2026-08-14-halvern-v1/catalog.json`;
    it.each([
      [halvern, true],
      [` \t${halvern} `, true],
      [`HTTPS://${H.toUpperCase()}/nivra/product-catalog/2026-08-14-halvern-v1/catalog.json`, true],
      [`${halvern}?v=2`, false],
      [`${halvern}?`, false],
      [`${halvern}#top`, false],
      [`${halvern}#`, false],
      [`https://${cdn.hostname}${elsewherePort}/nivra/product-catalog/2026-08-14-halvern-v1/catalog.json`, false],
      [`${C}/nivra/product-catalog/2026-08-14-halvern-v1/Catalog.json`, false],
    ])('isTrustedHalvernProductCatalogUrl(%j) is %s', (raw, expected) => {
      expect(policy.isTrustedHalvernProductCatalogUrl(raw)).toBe(expected);
    });

    it.each([
      [`${C}/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseVideoCatalog.json`, true],
      [`${C}/nivra/app-content/media/public/extra.json`, true],
      [`${C}/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseVideoCatalog.JSON`, false],
      [`${C}/nivra/app-content/2026-08-04-v1/catalogs/cover.jpg`, false],
      [`${C}/nivra/app-content/2026-07-01-v1/catalogs/old.json`, false],
      [`http://${H}/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseVideoCatalog.json`, false],
    ])('isTrustedCatalogUrl(%j) is %s', (raw, expected) => {
      expect(policy.isTrustedCatalogUrl(raw)).toBe(expected);
    });
  });

  describe('officialMediaHref', () => {
    it.each([
      [`${C}/nivra/videos/brand/film/master.mp4`, `${C}/nivra/videos/brand/film/master.mp4`],
      [` ${C}/nivra/brand-partners/logo.png?v=2 `, `${C}/nivra/brand-partners/logo.png?v=2`],
      [`HTTPS://${H.toUpperCase()}/nivra/a.jpg`, `${C}/nivra/a.jpg`],
    ])('admits %j', (raw, expected) => {
      expect(policy.officialMediaHref(raw)).toBe(expected);
    });

    it.each([
      ['another host', `https://media.example.net/nivra/a.jpg`],
      ['http', `http://${H}/nivra/a.jpg`],
      ['credentials', `https://user:pw@${H}/nivra/a.jpg`],
      ['a user name', `https://user@${H}/nivra/a.jpg`],
      ['another port', `https://${cdn.hostname}${elsewherePort}/nivra/a.jpg`],
      ['a fragment', `${C}/nivra/a.jpg#x`],
      ['an empty fragment', `${C}/nivra/a.jpg#`],
      ['a path outside /nivra/', `${C}/nivra-other/a.jpg`],
      ['a dot segment out of /nivra/', `${C}/nivra/../a.jpg`],
      ['no text', 42],
    ])('refuses %s', (_case, raw) => {
      expect(policy.officialMediaHref(raw)).toBeNull();
    });
  });
});

describe('the policy of this build', () => {
  it('uses the CDN and document storage of the build profile', () => {
    const cdn = new URL(BUILD_PROFILE.origins.contentCdn!).origin;
    expect(buildPolicy.NIVRA_STATIC_ORIGIN).toBe(cdn);
    expect(buildPolicy.KNOWLEDGE_IMAGE_ORIGINS).toEqual([cdn, new URL(BUILD_PROFILE.origins.documentStorage!).origin]);
    expect(buildPolicy.trustedResourceUrl(`${cdn}/nivra/picture-gallery/a.jpg`, 'case-gallery-image')).not.toBeNull();
    expect(buildPolicy.isTrustedHalvernProductCatalogUrl(buildPolicy.HALVERN_PRODUCT_CATALOG_URL)).toBe(true);
  });

  it.each([
    ['an http origin', { contentCdn: 'http://static.nivra.example' }],
    ['an origin with a path', { contentCdn: 'https://static.nivra.example/nivra/' }],
    ['credentials', { documentStorage: 'https://u:p@docs.example' }],
    ['nothing', { contentCdn: '' }],
  ])('refuses a configuration with %s', (_case, override) => {
    const origins = { contentCdn: 'https://static.nivra.example', documentStorage: 'https://docs.example', ...override };
    expect(() => createTrustedUrlPolicy(origins)).toThrow(/origin setting/);
  });
});

describe('validatedGatewayBaseUrl', () => {
  it.each([
    ['https://live.nivra.example/gateway', false, 'https://live.nivra.example/gateway/'],
    ['  https://live.nivra.example/gateway/  ', false, 'https://live.nivra.example/gateway/'],
    ['https://live.nivra.example:8443', false, 'https://live.nivra.example:8443/'],
    ['http://localhost:8080/api', true, 'http://localhost:8080/api/'],
    ['http://127.0.0.1/', true, 'http://127.0.0.1/'],
    ['http://[::1]:9000/live', true, 'http://[::1]:9000/live/'],
    ['http://LOCALHOST:8080', true, 'http://localhost:8080/'],
  ])('accepts %j (insecure loopback allowed: %s)', (raw, allowInsecure, expected) => {
    expect(validatedGatewayBaseUrl(raw, allowInsecure).href).toBe(expected);
  });

  it.each([
    ['http://localhost:8080/api', false],
    ['http://127.0.0.1/', false],
    ['http://localhost.attacker.example/', true],
    ['http://127.0.0.2/', true],
    ['http://live.nivra.example/', true],
    ['ftp://live.nivra.example/', true],
    ['https://user:secret@live.nivra.example/', false],
    ['https://live.nivra.example/?region=cn', false],
    ['https://live.nivra.example/?', false],
    ['https://live.nivra.example/#x', false],
    ['live.nivra.example', false],
    ['', false],
  ])('refuses %j (insecure loopback allowed: %s) with "网关地址无效"', (raw, allowInsecure) => {
    expect(() => validatedGatewayBaseUrl(raw, allowInsecure)).toThrow(
      expect.objectContaining({ name: 'ServiceError', code: 'invalid_configuration', message: '网关地址无效' }),
    );
  });

  it('keeps the parse error as the cause', () => {
    try {
      validatedGatewayBaseUrl('::not a url');
      expect.unreachable();
    } catch (error) {
      expect((error as Error).cause).toBeInstanceOf(TypeError);
    }
  });
});
