import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { SanitizedMarkdown, SanitizedMarkdownParts } from '../../components/markdown/SanitizedMarkdown';
import { splitAnswerBlocks } from './answerBlocks';

const anyImage = (url: string) => url;

const ANSWERS: Record<string, { text: string; cut: boolean }> = {
  'headings, lists, a table, a fence with blank lines, a rule, a quote and an image': {
    cut: true,
    text: [
      '## 板材选择',
      '',
      '门墙柜一体化设计先确定**基准尺寸**。',
      '',
      '- 柜体深度',
      '- 门板厚度',
      '',
      '- 另一项（松散列表）',
      '',
      '  列表项里的第二段',
      '',
      '| 材料 | 环保等级 |',
      '| --- | --- |',
      '| 多层板 | ENF |',
      '',
      '```text',
      '第一行',
      '',
      '## 不是标题',
      '```',
      '',
      '---',
      '',
      '> 引用',
      '',
      '![《指南》第 3 页](https://cdn.example.com/p3.png)',
      '',
      '1. 第一步',
      '',
      '2. 第二步',
      '',
      '结束语。',
      '',
    ].join('\n'),
  },
  'raw HTML across blank lines': { cut: false, text: '开头段落。\n\n<div>\n\n**粗体**\n\n</div>\n\n结尾段落。\n' },
  'a reference definition after its use': { cut: false, text: '见[资料][1]。\n\n第二段文字。\n\n[1]: https://cdn.example.com/doc\n' },
};

const html = (node: React.ReactElement) => renderToStaticMarkup(node).replace(/>\s+</g, '><');

describe('splitAnswerBlocks', () => {
  it.each(Object.entries(ANSWERS))('%s: the parts render as the whole text does', (_name, { text, cut }) => {
    const { settled, tail } = splitAnswerBlocks(text);
    expect(settled.length > 0).toBe(cut);
    expect(settled.join('') + tail).toBe(text);
    expect(html(<SanitizedMarkdownParts parts={[...settled, tail]} imageUrl={anyImage} />)).toBe(html(<SanitizedMarkdown markdown={text} imageUrl={anyImage} />));
  });

  it('never changes a settled block as the text grows, and cuts nothing inside a fence or a list', () => {
    const { text } = ANSWERS['headings, lists, a table, a fence with blank lines, a rule, a quote and an image']!;
    const final = splitAnswerBlocks(text).settled;
    for (let length = 0; length <= text.length; length += 1) {
      const { settled, tail } = splitAnswerBlocks(text.slice(0, length));
      expect(settled.join('') + tail).toBe(text.slice(0, length));
      expect(final.slice(0, settled.length)).toEqual(settled);
    }
    expect(final.some((block) => block.includes('第一行') && block.includes('## 不是标题'))).toBe(true);
    expect(final.some((block) => block.includes('1. 第一步') && block.includes('2. 第二步'))).toBe(true);
  });
});
