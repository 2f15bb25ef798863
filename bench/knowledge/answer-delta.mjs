// The Markdown answer the knowledge benches stream, one delta per event: it grows the way answers
// do, a new paragraph every fifth event and a list item every twentieth.
export function answerDelta(n) {
  const lead = n === 1 ? '' : n % 20 === 1 ? '\n\n- ' : n % 5 === 1 ? '\n\n' : '';
  return `${lead}第 ${n} 段：门墙柜一体化的板材与**饰面**说明，`;
}
