// A small writer of text-only PDF files in Chinese. The text uses the Adobe-GB1 font "STSong-Light"
// without embedding it, addressed through the predefined "UniGB-UTF16-H" character map, the way
// office suites export Chinese documents: a reader needs the standard character maps to turn the
// codes into glyphs and Unicode text, and draws the characters with a system font. The output is
// byte-identical for the same input.

const PAGE = { width: 595, height: 842 }; // A4 in points
const MARGIN = 56;
const BODY_SIZE = 13;
const LINE_GAP = 1.75;

/** UTF-16BE hex of a text, as the "UniGB-UTF16-H" encoding expects. */
function utf16Hex(text) {
  let hex = '';
  for (let i = 0; i < text.length; i += 1) hex += text.charCodeAt(i).toString(16).padStart(4, '0');
  return `<${hex.toUpperCase()}>`;
}

/** Width of a character in ems: Latin characters of the font are half as wide as Chinese ones. */
const emWidth = (ch) => (ch.charCodeAt(0) < 0x80 ? 0.5 : 1);

/** The text broken into lines of at most `width` points at `size`. */
export function wrapText(text, size, width) {
  const lines = [];
  let line = '';
  let used = 0;
  for (const ch of text) {
    const w = emWidth(ch) * size;
    if (used + w > width && line !== '') {
      lines.push(line);
      line = '';
      used = 0;
    }
    line += ch;
    used += w;
  }
  if (line !== '') lines.push(line);
  return lines;
}

function textAt(x, y, size, text) {
  return `BT /F1 ${size} Tf ${x} ${y} Td ${utf16Hex(text)} Tj ET`;
}

/** The drawing operators of one page: a coloured band, heading, wrapped paragraphs, page number. */
function pageContent(page, index, total, title) {
  const ops = ['0.545 0.341 0.169 rg', `0 ${PAGE.height - 40} ${PAGE.width} 40 re f`, '1 1 1 rg', textAt(MARGIN, PAGE.height - 26, 11, title), '0.094 0.090 0.082 rg'];
  let y = PAGE.height - 100;
  ops.push(textAt(MARGIN, y, 22, page.heading));
  y -= 40;
  const width = PAGE.width - 2 * MARGIN;
  for (const paragraph of page.paragraphs) {
    for (const line of wrapText(paragraph, BODY_SIZE, width)) {
      if (y < MARGIN + 30) break;
      ops.push(textAt(MARGIN, y, BODY_SIZE, line));
      y -= BODY_SIZE * LINE_GAP;
    }
    y -= BODY_SIZE * 0.8;
  }
  ops.push('0.435 0.420 0.392 rg', textAt(PAGE.width / 2 - 20, 30, 10, `${index + 1} / ${total}`));
  return ops.join('\n');
}

/**
 * The PDF file of `pages` ([{ heading, paragraphs: [text] }]) with `title` in the document
 * information and the running header.
 */
export function chineseTextPdf({ title, pages }) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const pageTree = add(null);
  const descriptor = add('<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>');
  const cidFont = add(`<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor ${descriptor} 0 R /DW 1000 /W [1 95 500] >>`);
  const font = add(`<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UTF16-H /DescendantFonts [${cidFont} 0 R] >>`);
  const info = add(`<< /Title ${utf16Hex(`\uFEFF${title}`)} /Producer (NIVRA content publisher) >>`);
  const kids = pages.map((page, i) => {
    const stream = Buffer.from(pageContent(page, i, pages.length, title), 'latin1');
    const contents = add(`<< /Length ${stream.length} >>\nstream\n${stream.toString('latin1')}\nendstream`);
    return add(`<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [0 0 ${PAGE.width} ${PAGE.height}] /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${contents} 0 R >>`);
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pageTree} 0 R >>`;
  objects[pageTree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;

  let out = '%PDF-1.7\n%\xE2\xE3\xCF\xD3\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R /Info ${info} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}
