import { afterEach, describe, expect, it, vi } from 'vitest';
import { articleMarkdown, loadArticleText } from './articleSource';

describe('article restructuring', () => {
  it.each([
    ['the first line is the title', '家具保养指南\n正文', '# 家具保养指南\n正文  '],
    ['Windows line breaks and trailing blanks', '标题 \r\n第一行\t \r\n\r\n第二行　', '# 标题\n第一行  \n\n第二行  '],
    ['Chinese numerals with 、 are sections', '标题\n一、日常清洁\n十二、五金', '# 标题\n## 一、日常清洁\n## 十二、五金'],
    ['🔥 and ✅ lines ending in a colon are sub-headings', '标题\n🔥 重点提示：\n✅ 检查要点:', '# 标题\n### 🔥 重点提示：\n### ✅ 检查要点:'],
    ['a marked line with text after the colon stays a line', '标题\n🔥 提示：请勿暴晒', '# 标题\n🔥 提示：请勿暴晒  '],
    ['numbered lines are list items that keep their numbers', '标题\n1. 用软布擦拭\n2、避免水渍\n（3）定期检查\n(4) 调整铰链', '# 标题\n- 1\\. 用软布擦拭\n- 2、避免水渍\n- （3）定期检查\n- (4) 调整铰链'],
    ['a year is not a list number without the dot', '标题\n2026 年版', '# 标题\n2026 年版  '],
  ])('%s', (_case, text, markdown) => {
    expect(articleMarkdown(text)).toBe(markdown);
  });
});

describe('article text', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('uses the body from the catalogue without reading anything', async () => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    await expect(loadArticleText({ type: 'article', body: '正文' })).resolves.toBe('正文');
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['no path', { type: 'article' as const }, '图文资料尚未发布'],
    ['a path outside the stored documents', { type: 'article' as const, localUrl: '/content/../index.html' }, '图文资料尚未发布'],
  ])('refuses %s', async (_case, source, message) => {
    vi.stubGlobal('fetch', vi.fn());
    await expect(loadArticleText(source)).rejects.toThrow(message);
  });

  it('reads a stored article and tells a failed read apart', async () => {
    const fetch = vi.fn(async (path: string) => (path.endsWith('ok.md') ? new Response('# 标题') : new Response('', { status: 404 })));
    vi.stubGlobal('fetch', fetch);
    await expect(loadArticleText({ type: 'article', localUrl: '/content/documents/articles/ok.md' })).resolves.toBe('# 标题');
    await expect(loadArticleText({ type: 'article', localUrl: '/content/documents/articles/gone.md' })).rejects.toThrow('图文资料读取失败');
  });
});
