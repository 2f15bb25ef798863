import { renderToStaticMarkup } from 'react-dom/server';
import Markdown from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';
import { describe, expect, it } from 'vitest';
import { MARKDOWN_SANITIZE_SCHEMA, SanitizedMarkdown, componentsFor } from './SanitizedMarkdown';

const trustedOnly = (url: string) => (url.startsWith('https://cdn.example.com/') ? url : null);

/** The renderer this module replaced: react-markdown's component with the same plugins and overrides. */
function referenceMarkup(markdown: string) {
  return renderToStaticMarkup(
    <div className="markdown-body">
      <Markdown remarkPlugins={[remarkGfm]} rehypePlugins={[rehypeRaw, [rehypeSanitize, MARKDOWN_SANITIZE_SCHEMA]]} components={componentsFor(trustedOnly)}>
        {markdown}
      </Markdown>
    </div>,
  );
}

// Each case: the Markdown, text the output must hold, and text it must not.
const CASES: Record<string, [markdown: string, present: string[], absent: string[]]> = {
  'GFM table with alignment': ['| 材料 | 等级 |\n| :--- | :-: |\n| 多层板 | **ENF** |\n', ['role="region"', '<th style="text-align:left">', '<strong>ENF</strong>'], []],
  'raw HTML with a script and an onclick': [
    '<div onclick="alert(1)" class="x">块<script>alert(2)</script></div>\n\n<p>段落 <span style="color:red" onmouseover="x()">文字</span></p>\n\n<iframe src="https://example.com"></iframe>\n',
    ['块', '<span>文字</span>'],
    ['<script', 'alert(2)', 'onclick', 'onmouseover', 'style=', '<iframe'],
  ],
  'javascript: links, in Markdown and in raw HTML': [
    '[点我](javascript:alert(1)) <a href="JAVASCRIPT:alert(2)">二</a> [相对](/documents/x?a=b:c) [邮件](mailto:a@example.com)\n',
    ['href="/documents/x?a=b:c"', 'href="mailto:a@example.com"', 'target="_blank"', 'rel="noopener noreferrer"'],
    ['javascript:', 'JAVASCRIPT:'],
  ],
  'untrusted and trusted images': [
    '![不可信](https://evil.example.net/a.png) ![](https://cdn.example.com/p3.png "第 3 页") <img src="data:image/png;base64,AAAA" alt="data"> <img src="https://cdn.example.com/b.png" width="40" onerror="x()">\n',
    ['src="https://cdn.example.com/p3.png"', 'title="第 3 页"', 'alt="知识库配图"', 'src="https://cdn.example.com/b.png"', 'width="40"', 'loading="lazy"'],
    ['evil.example.net', 'data:image', 'onerror'],
  ],
  'autolinks': ['见 https://www.example.com/path 与 <mailto:a@example.com> 以及 www.example.org.\n', ['href="https://www.example.com/path"', 'href="http://www.example.org"'], []],
  'strikethrough and a task list': ['~~旧价~~ 新价\n\n- [x] 完成\n- [ ] 待办\n', ['<del>旧价</del>', 'type="checkbox"', 'checked=""', 'disabled=""', 'contains-task-list'], []],
  'footnote, heading and code': ['## 标题\n\n正文[^1]。\n\n```js\nconst a = 1 < 2;\n```\n\n[^1]: 注释。\n', ['<h2>标题</h2>', 'user-content-fn-1', 'class="language-js"', '1 &lt; 2'], []],
  'empty text': ['', [], []],
};

describe('SanitizedMarkdown', () => {
  it.each(Object.entries(CASES))('%s: same markup as react-markdown with the same plugins', (_name, [markdown, present, absent]) => {
    const markup = renderToStaticMarkup(<SanitizedMarkdown markdown={markdown} imageUrl={trustedOnly} />);
    expect(markup).toBe(referenceMarkup(markdown));
    for (const text of present) expect(markup).toContain(text);
    for (const text of absent) expect(markup).not.toContain(text);
  });
});
