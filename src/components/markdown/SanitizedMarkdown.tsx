// Markdown from a server (answers, document notes) as safe React elements: CommonMark with the
// GitHub extensions, raw HTML parsed and then cleaned by the sanitiser. Images are shown only
// when the caller's URL check accepts them; links open outside the app window.

import type { Element, Root } from 'hast';
import { toJsxRuntime } from 'hast-util-to-jsx-runtime';
import { urlAttributes } from 'html-url-attributes';
import { memo, type ComponentPropsWithoutRef, type MouseEvent, type ReactElement } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { defaultUrlTransform, type Components } from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize, { defaultSchema, type Options as SanitizeSchema } from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { visit } from 'unist-util-visit';
import { VFile } from 'vfile';
import { isHostRuntime } from '../../services/hostBridge';
import { openExternal } from '../../services/runtime';
import './markdown.css';

/** The sanitiser's default rules, plus image sizing and lazy loading; images over http(s) only. */
export const MARKDOWN_SANITIZE_SCHEMA: SanitizeSchema = {
  ...defaultSchema,
  attributes: {
    ...defaultSchema.attributes,
    img: [...(defaultSchema.attributes?.img ?? []), 'src', 'alt', 'title', 'width', 'height', 'loading'],
  },
  protocols: { ...defaultSchema.protocols, src: ['http', 'https'] },
};

const DEFAULT_IMAGE_ALT = '知识库配图';

export interface SanitizedMarkdownProps {
  markdown: string;
  /** The URL to show for an image, or null to leave it out. Untrusted images render nothing. */
  imageUrl: (url: string) => string | null;
  className?: string;
}

/** Inside the app window a new window is not allowed: the system browser opens the link. */
function openOutside(event: MouseEvent<HTMLAnchorElement>) {
  if (!isHostRuntime()) return;
  event.preventDefault();
  const href = event.currentTarget.href;
  if (href) openExternal(href).catch(() => {});
}

function makeComponents(imageUrl: (url: string) => string | null): Components {
  return {
    a: ({ node: _node, ...props }: ComponentPropsWithoutRef<'a'> & { node?: unknown }) => (
      <a {...props} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer" onClick={openOutside} />
    ),
    img: ({ src, alt, title, width, height }: ComponentPropsWithoutRef<'img'> & { node?: unknown }) => {
      const trusted = typeof src === 'string' ? imageUrl(src) : null;
      if (!trusted) return null;
      const text = alt?.trim() || DEFAULT_IMAGE_ALT;
      return (
        <span className="markdown-figure">
          <img src={trusted} alt={text} title={title} width={width} height={height} loading="lazy" referrerPolicy="no-referrer" decoding="async" />
          <span className="markdown-figure__caption">{text}</span>
        </span>
      );
    },
    table: ({ node: _node, ...props }: ComponentPropsWithoutRef<'table'> & { node?: unknown }) => (
      <div className="markdown-table" tabIndex={0} role="region" aria-label="表格">
        <table {...props} />
      </div>
    ),
  };
}

const componentsByCheck = new WeakMap<(url: string) => string | null, Components>();

/** The element overrides for one image check (links, images, tables), one map per check. */
export function componentsFor(imageUrl: (url: string) => string | null): Components {
  let components = componentsByCheck.get(imageUrl);
  if (!components) {
    components = makeComponents(imageUrl);
    componentsByCheck.set(imageUrl, components);
  }
  return components;
}

/**
 * Markdown to a sanitised HTML tree. Built once: the parser's and the GFM extensions' set-up is not
 * repeated for every render of a part. Raw HTML is parsed into the tree and then cleaned with the
 * rest.
 */
const processor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkRehype, { allowDangerousHtml: true })
  .use(rehypeRaw)
  .use(rehypeSanitize, MARKDOWN_SANITIZE_SCHEMA)
  .freeze();

/**
 * After the sanitiser, as react-markdown did: raw HTML left in the tree shows as text, and every
 * URL-bearing attribute keeps only relative URLs and safe protocols (http, https, irc, mailto,
 * xmpp). With this schema the sanitiser has already dropped other protocols; this is the second
 * check, and it covers any URL attribute the schema may allow later.
 */
function finishTree(tree: Root) {
  visit(tree, (node, index, parent) => {
    if (node.type === 'raw' && parent && typeof index === 'number') {
      parent.children[index] = { type: 'text', value: node.value };
      return index;
    }
    if (node.type === 'element') cleanUrls(node);
    return undefined;
  });
}

function cleanUrls(element: Element) {
  for (const key in urlAttributes) {
    if (!Object.hasOwn(urlAttributes, key) || !Object.hasOwn(element.properties, key)) continue;
    const tags = urlAttributes[key];
    if (tags === null || tags?.includes(element.tagName)) {
      element.properties[key] = defaultUrlTransform(String(element.properties[key] || ''));
    }
  }
}

function renderMarkdown(markdown: string, components: Components): ReactElement {
  const file = new VFile();
  file.value = markdown;
  const tree = processor.runSync(processor.parse(file), file);
  finishTree(tree);
  return toJsxRuntime(tree, {
    Fragment,
    components,
    ignoreInvalidStyle: true,
    jsx,
    jsxs,
    passKeys: true,
    passNode: true,
  });
}

/** A Markdown text (or one part of a longer one), rendered without a wrapper of its own. */
const MarkdownPart = memo(function MarkdownPart({ markdown, imageUrl }: { markdown: string; imageUrl: (url: string) => string | null }) {
  return renderMarkdown(markdown, componentsFor(imageUrl));
});

const wrapperClass = (className: string | undefined) => (className ? `markdown-body ${className}` : 'markdown-body');

export const SanitizedMarkdown = memo(function SanitizedMarkdown({ markdown, imageUrl, className }: SanitizedMarkdownProps) {
  return (
    <div className={wrapperClass(className)}>
      <MarkdownPart markdown={markdown} imageUrl={imageUrl} />
    </div>
  );
});

export interface SanitizedMarkdownPartsProps extends Omit<SanitizedMarkdownProps, 'markdown'> {
  /**
   * A text cut at top-level block boundaries, in order. Each part renders on its own inside one
   * wrapper, and a part whose text is unchanged is not rendered again.
   */
  parts: readonly string[];
}

export function SanitizedMarkdownParts({ parts, imageUrl, className }: SanitizedMarkdownPartsProps) {
  return (
    <div className={wrapperClass(className)}>
      {parts.map((part, index) => (
        <MarkdownPart key={index} markdown={part} imageUrl={imageUrl} />
      ))}
    </div>
  );
}
