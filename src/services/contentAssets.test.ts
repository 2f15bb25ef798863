import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NIVRA_STATIC_ORIGIN } from './trustedUrls';
import { createPublicDocumentUrlRule, fetchPrivateContentAsset, fetchPublicContentPDF, trustedPublicDocumentUrl } from './contentAssets';

const API_ROOT = 'http://127.0.0.1:4096/app/v1/nivra/';

const auth = vi.hoisted(() => ({
  session: null as null | { user: Record<string, unknown> },
  fetch: null as null | ((input: RequestInfo | URL, init?: RequestInit) => Promise<Response>),
}));

vi.mock('./appAuth', () => ({
  currentAppSession: () => auth.session,
  nivraAppApiUrl: (path: string) => `http://127.0.0.1:4096/app/v1/nivra/${path.replace(/^\/+/, '')}`,
  authenticatedAppFetch: (input: RequestInfo | URL, init?: RequestInit) => auth.fetch!(input, init),
}));

const profilesDirectory = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'config', 'profiles');
function cdnOrigin(profile: string): string {
  return (JSON.parse(readFileSync(join(profilesDirectory, `${profile}.json`), 'utf8')) as { origins: Record<string, string> }).origins.contentCdn!;
}

describe.each(['demo', 'production'])('public document URLs under the %s profile', (profile) => {
  const C = new URL(cdnOrigin(profile)).origin;
  const rule = createPublicDocumentUrlRule(C);
  const otherPort = C.endsWith(':1') ? ':2' : ':1';
  const host = new URL(C).hostname;

  it.each<[string, 'pdf' | 'directory', boolean]>([
    [`${C}/nivra/app-content/media/public/catalogue.pdf`, 'pdf', true],
    [`${C}/nivra/app-content/media/public/Catalogue.PDF`, 'pdf', true],
    [`${C}/nivra/app-content/media/public/catalogue.pdf?x=1`, 'pdf', false],
    [`${C}/nivra/app-content/media/public/catalogue.pdf?`, 'pdf', false],
    [`${C}/nivra/app-content/media/public/catalogue.pdf#page=2`, 'pdf', false],
    [`https://${host}${otherPort}/nivra/app-content/media/public/catalogue.pdf`, 'pdf', false],
    [`http://${new URL(C).host}/nivra/app-content/media/public/catalogue.pdf`, 'pdf', false],
    [`https://user@${new URL(C).host}/nivra/app-content/media/public/catalogue.pdf`, 'pdf', false],
    [`${C}/nivra/app-content/media/public/a%2Fb.pdf`, 'pdf', false],
    [`${C}/nivra/app-content/media/public/%2e%2e/member/a.pdf`, 'pdf', false],
    [`${C}/nivra/app-content/media/public/../member/a.pdf`, 'pdf', false],
    [`${C}/nivra/app-content/media/member/a.pdf`, 'pdf', false],
    [`${C}/nivra/app-content/media/public/a.jpg`, 'pdf', false],
    [`${C}/nivra/app-content/2026-08-04-v1/documents/manual`, 'directory', true],
    [`${C}/nivra/app-content/media/public/pages`, 'directory', true],
    [`${C}/nivra/app-content/media/member/pages`, 'directory', false],
    [`${C}/nivra/videos/brand/`, 'directory', false],
    [`${C}/nivra/app-content/docs%5Cpages`, 'directory', false],
  ])('%s as %s: %s', (url, kind, accepted) => {
    expect(rule(url, kind)?.href ?? null).toBe(accepted ? new URL(url).href : null);
  });
});

it('builds the public document rule from the build profile', () => {
  expect(trustedPublicDocumentUrl(`${NIVRA_STATIC_ORIGIN}/nivra/app-content/media/public/a.pdf`, 'pdf')).not.toBeNull();
  expect(trustedPublicDocumentUrl(42, 'pdf')).toBeNull();
});

// ---------------------------------------------------------------------------------------------

const PDF_URL = `${NIVRA_STATIC_ORIGIN}/nivra/app-content/media/public/brochure.pdf`;
const ASSET = '3f1c2a4e-9b7d-4c1a-8e2f-0a1b2c3d4e5f';

interface Seen {
  url: string;
  init: RequestInit | undefined;
}

let seen: Seen[] = [];

function stubFetch(answer: (url: string, init?: RequestInit) => Response | Promise<Response>) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input);
      seen.push({ url, init });
      return answer(url, init);
    }),
  );
}

function withUrl(response: Response, url: string): Response {
  Object.defineProperty(response, 'url', { value: url });
  return response;
}

function pdfBody(text = '%PDF-1.7 body'): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(text);
}

beforeEach(() => {
  seen = [];
  auth.session = { user: { userId: 10001, tenantId: 1, dealerId: 101 } };
  auth.fetch = null;
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('fetchPublicContentPDF', () => {
  it('fetches without credentials, referrer or redirects and returns a PDF blob', async () => {
    stubFetch((url) => withUrl(new Response(pdfBody(), { headers: { 'Content-Type': 'Application/PDF; charset=binary' } }), url));
    const blob = await fetchPublicContentPDF(PDF_URL);
    expect(blob.type).toBe('application/pdf');
    expect(new TextDecoder().decode(await blob.arrayBuffer())).toBe('%PDF-1.7 body');
    expect(seen[0]?.init).toMatchObject({ credentials: 'omit', referrerPolicy: 'no-referrer', redirect: 'error' });
    expect(new Headers(seen[0]?.init?.headers).has('authorization')).toBe(false);
  });

  it.each<[string, () => Response, string]>([
    ['a failure status', () => new Response('no', { status: 404 }), '资料文件暂时无法读取'],
    ['a redirect off the public folder', () => withUrl(new Response(pdfBody(), { headers: { 'Content-Type': 'application/pdf' } }), `${NIVRA_STATIC_ORIGIN}/nivra/app-content/media/member/x.pdf`), '资料下载跳转到了不可信地址'],
    ['no content type', () => new Response(pdfBody()), '资料文件不是 PDF'],
    ['an HTML page', () => new Response('<html>', { headers: { 'Content-Type': 'text/html' } }), '资料文件不是 PDF'],
    ['HTML labelled as PDF', () => new Response('<html>', { headers: { 'Content-Type': 'application/pdf' } }), '资料文件内容不是 PDF'],
    ['a declared length above the limit', () => new Response(pdfBody(), { headers: { 'Content-Type': 'application/pdf', 'Content-Length': '11' } }), '资料文件超过允许大小'],
    ['a body above the limit', () => new Response(pdfBody('%PDF-1.7 more than ten'), { headers: { 'Content-Type': 'application/pdf' } }), '资料文件超过允许大小'],
  ])('refuses %s', async (_, answer, message) => {
    stubFetch(() => answer());
    await expect(fetchPublicContentPDF(PDF_URL, 10)).rejects.toThrow(message);
  });

  it('refuses an untrusted URL before any request', async () => {
    stubFetch(() => new Response(pdfBody()));
    await expect(fetchPublicContentPDF(`${PDF_URL}?sig=1`)).rejects.toThrow('资料文件地址不在公开 OSS 范围内');
    expect(seen).toEqual([]);
  });
});

describe('fetchPrivateContentAsset', () => {
  const downloadUrl = `${API_ROOT}content/assets/${ASSET}/download?ticket=nvt_abc`;

  function authorizeWith(answer: unknown, status = 200) {
    auth.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      seen.push({ url: String(input), init });
      return Response.json(answer, { status });
    });
  }

  it('authorizes with the account, then downloads the ticketed route without the access token', async () => {
    authorizeWith({ assetId: ASSET, url: downloadUrl, expiresAt: 1 });
    stubFetch(() => new Response(pdfBody(), { headers: { 'Content-Type': 'application/pdf' } }));
    const blob = await fetchPrivateContentAsset(ASSET, 'application/pdf', 1024);
    expect(blob.type).toBe('application/pdf');
    expect(seen.map((request) => [request.url, request.init?.method])).toEqual([
      [`${API_ROOT}content/assets/${ASSET}/authorize`, 'POST'],
      [downloadUrl, 'GET'],
    ]);
    expect(new Headers(seen[1]?.init?.headers).has('authorization')).toBe(false);
    expect(seen[1]?.init).toMatchObject({ cache: 'no-store', redirect: 'follow', credentials: 'omit' });
  });

  it('types the blob by the response, or by the request when the response has no type', async () => {
    authorizeWith({ assetId: ASSET, url: downloadUrl });
    stubFetch(() => new Response(new Uint8Array([1, 2, 3])));
    expect((await fetchPrivateContentAsset(ASSET, '', 1024)).type).toBe('');
    stubFetch(() => new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'image/jpeg' } }));
    expect((await fetchPrivateContentAsset(ASSET, '', 1024)).type).toBe('image/jpeg');
  });

  it.each([
    ['upper case', ASSET.toUpperCase()],
    ['UUID version 1', '3f1c2a4e-9b7d-1c1a-8e2f-0a1b2c3d4e5f'],
    ['a wrong variant', '3f1c2a4e-9b7d-4c1a-7e2f-0a1b2c3d4e5f'],
  ])('refuses an asset id in %s before any request', async (_, id) => {
    authorizeWith({});
    await expect(fetchPrivateContentAsset(id, '', 1024)).rejects.toThrow('私有资源标识无效');
    expect(seen).toEqual([]);
  });

  it('needs a signed-in account', async () => {
    auth.session = null;
    await expect(fetchPrivateContentAsset(ASSET, '', 1024)).rejects.toThrow('请登录后查看此资料');
  });

  it.each<[string, unknown]>([
    ['an extra trailing slash', { assetId: ASSET, url: `${API_ROOT}content/assets/${ASSET}/download/?ticket=t` }],
    ['another asset id', { assetId: '3f1c2a4e-9b7d-4c1a-8e2f-0a1b2c3d4e50', url: downloadUrl }],
    ['no ticket', { assetId: ASSET, url: `${API_ROOT}content/assets/${ASSET}/download?ticket=` }],
    ['another origin', { assetId: ASSET, url: `https://storage.example/app/v1/nivra/content/assets/${ASSET}/download?ticket=t` }],
    ['credentials in the URL', { assetId: ASSET, url: downloadUrl.replace('http://', 'http://u:p@') }],
    ['a fragment', { assetId: ASSET, url: `${downloadUrl}#x` }],
    ['no URL', { assetId: ASSET }],
  ])('refuses an authorization answer with %s', async (_, answer) => {
    authorizeWith(answer);
    stubFetch(() => new Response(pdfBody()));
    await expect(fetchPrivateContentAsset(ASSET, '', 1024)).rejects.toThrow('私有资源授权地址无效');
    expect(seen).toHaveLength(1);
  });

  it.each<[string, () => Response, string, string]>([
    ['a refused authorization', () => new Response(null, { status: 403 }), '', '当前无权读取此资料'],
    ['a failed download', () => new Response('gone', { status: 403 }), '', '受保护资料暂时无法读取'],
    ['another type than requested', () => new Response(pdfBody(), { headers: { 'Content-Type': 'text/html' } }), 'application/pdf', '受保护资料格式不正确'],
    ['a body above the limit', () => new Response(new Uint8Array(11)), '', '资料文件超过允许大小'],
  ])('fails on %s', async (name, answer, mimeType, message) => {
    if (name === 'a refused authorization') authorizeWith({}, 403);
    else authorizeWith({ assetId: ASSET, url: downloadUrl });
    stubFetch(() => answer());
    await expect(fetchPrivateContentAsset(ASSET, mimeType, 10)).rejects.toThrow(message);
  });

  it('closes the asset when the account signs out while the file streams', async () => {
    authorizeWith({ assetId: ASSET, url: downloadUrl });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    stubFetch(
      () =>
        new Response(
          new ReadableStream<Uint8Array>({
            async start(controller) {
              controller.enqueue(pdfBody());
              await held;
              controller.close();
            },
          }),
          { headers: { 'Content-Type': 'application/pdf' } },
        ),
    );
    const download = fetchPrivateContentAsset(ASSET, 'application/pdf', 1024);
    await new Promise((resolve) => setTimeout(resolve, 0));
    auth.session = null;
    release();
    await expect(download).rejects.toThrow('登录状态已变化，资料已关闭');
  });

  it('closes the asset when another account signed in during the authorization', async () => {
    auth.fetch = vi.fn(async () => {
      auth.session = { user: { userId: 20001, tenantId: 2, dealerId: 201 } };
      return Response.json({ assetId: ASSET, url: downloadUrl });
    });
    stubFetch(() => new Response(pdfBody()));
    await expect(fetchPrivateContentAsset(ASSET, '', 1024)).rejects.toThrow('登录状态已变化，资料已关闭');
    expect(seen).toEqual([]);
  });
});
