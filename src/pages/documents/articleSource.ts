// Articles of the library: the text comes with the catalogue or from a stored Markdown file, and
// is restructured line by line (the editors write plain lines with Chinese numbering) before it
// is rendered as Markdown.

import { DOCUMENT_BODY_MAX_LENGTH, type ManagedDocument } from '../../content/documents';

export const ARTICLE_TEXT = {
  failedTitle: '图文资料暂时无法读取',
  unpublished: '图文资料尚未发布',
  readFailed: '图文资料读取失败',
  relatedDefault: '查看相关图解',
} as const;

/** Stored articles lie with the UI's stored documents, nowhere else. */
const STORED_ARTICLE_PREFIX = '/content/documents/';

function isStoredArticlePath(path: string): boolean {
  return path.startsWith(STORED_ARTICLE_PREFIX) && !/\.\.|[?#\\]/.test(path);
}

/** The article's text, or an error with the reader's message. */
export async function loadArticleText(source: ManagedDocument['source']): Promise<string> {
  if (typeof source.body === 'string' && source.body !== '') return source.body;
  const path = source.localUrl;
  if (!path || !isStoredArticlePath(path)) throw new Error(ARTICLE_TEXT.unpublished);
  let text: string;
  try {
    const response = await fetch(path, { cache: 'force-cache' });
    if (!response.ok) throw new Error(String(response.status));
    text = await response.text();
  } catch {
    throw new Error(ARTICLE_TEXT.readFailed);
  }
  if (text.length > DOCUMENT_BODY_MAX_LENGTH) throw new Error(ARTICLE_TEXT.readFailed);
  return text;
}

const SECTION_HEADING = /^[一二三四五六七八九十百千零〇两]+、/u;
const MARKED_HEADING = /^(?:🔥|✅).*[：:]$/u;
const NUMBERED_ITEM = /^(\d+)([.、])/;
const PARENTHESISED_ITEM = /^[（(]\d+[）)]/;

/**
 * The article as Markdown: the first line is the title, "一、…" lines are sections, a 🔥 or ✅
 * line ending in a colon is a sub-heading, numbered lines are list items (their own numbers kept
 * as text), and every other line keeps its line break.
 */
export function articleMarkdown(text: string): string {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  return lines
    .map((raw, index) => {
      const line = raw.replace(/\s+$/u, '');
      if (line === '') return '';
      if (index === 0) return `# ${line}`;
      if (SECTION_HEADING.test(line)) return `## ${line}`;
      if (MARKED_HEADING.test(line)) return `### ${line}`;
      const numbered = NUMBERED_ITEM.exec(line);
      // "1." would become a list number of its own; escaped, the author's number stays in the text.
      if (numbered) return `- ${numbered[1]}${numbered[2] === '.' ? '\\.' : '、'}${line.slice(numbered[0].length)}`;
      if (PARENTHESISED_ITEM.test(line)) return `- ${line}`;
      return `${line}  `;
    })
    .join('\n');
}
