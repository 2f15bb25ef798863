// A streamed answer grows at its end, so everything before its last top-level block boundary no
// longer changes. The page renders those settled blocks once each and re-renders only the growing
// tail on every event instead of the whole answer's Markdown.
//
// A boundary is a blank line (outside a fenced code block) followed by a line that starts at the
// margin and is not a list item: such a line can only start a new top-level block, so the blocks
// on either side render the same apart as together. Lists are not cut (items of one list, loose or
// not, stay in one block). Raw HTML blocks and link or footnote definitions can reach across blank
// lines or refer to text elsewhere; an answer holding one is not cut at all.

export interface AnswerBlocks {
  /** Settled top-level blocks, each with its trailing blank lines; their concatenation is a prefix of the text. */
  settled: string[];
  /** The rest of the text, which may still change. */
  tail: string;
}

const NOT_CUT = /^ {0,3}(?:<|\[[^\]\n]*\]:)/m;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
/** A line this long shows whether it begins with a list marker. */
const MARKER_DECIDED = 11;

function startsTopLevelBlock(line: string, complete: boolean): boolean {
  if (!complete && line.length < MARKER_DECIDED) return false;
  return /^\S/.test(line) && !LIST_ITEM.test(line);
}

/** Splits `markdown` into its settled blocks and the tail that may still grow. */
export function splitAnswerBlocks(markdown: string): AnswerBlocks {
  if (NOT_CUT.test(markdown)) return { settled: [], tail: markdown };
  const settled: string[] = [];
  let blockStart = 0;
  let fence: string | null = null;
  let previousBlank = false;
  for (let lineStart = 0; lineStart < markdown.length; ) {
    const newline = markdown.indexOf('\n', lineStart);
    const complete = newline !== -1;
    const lineEnd = complete ? newline : markdown.length;
    const line = markdown.slice(lineStart, lineEnd);
    if (fence === null && previousBlank && lineStart > blockStart && startsTopLevelBlock(line, complete)) {
      settled.push(markdown.slice(blockStart, lineStart));
      blockStart = lineStart;
    }
    const marker = FENCE.exec(line)?.[1];
    if (fence === null) {
      if (marker) fence = marker;
    } else if (marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) {
      fence = null;
    }
    previousBlank = line.trim() === '';
    if (!complete) break;
    lineStart = lineEnd + 1;
  }
  return { settled, tail: markdown.slice(blockStart) };
}
