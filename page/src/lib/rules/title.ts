// The live title of a note's text. The host derives the stored title by the same rule when the note is
// saved, so what the page shows while typing is what the next save stores.

const TITLE_MAX_CHARS = 120;

/** Unicode's White_Space property, exactly: JavaScript's own trim() also strips U+FEFF and keeps U+0085. */
function isWhiteSpace(unit: number): boolean {
  return (
    (unit >= 0x09 && unit <= 0x0d) ||
    unit === 0x20 ||
    unit === 0x85 ||
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000
  );
}

export function firstLineTitle(content: string, fallback = 'Untitled'): string {
  const lf = content.indexOf('\n');
  let end = lf < 0 ? content.length : lf;
  let start = 0;
  // "#" goes before the trim: a line that starts with white space keeps its "#".
  while (start < end && content.charCodeAt(start) === 0x23) start++;
  while (start < end && isWhiteSpace(content.charCodeAt(start))) start++;
  while (end > start && isWhiteSpace(content.charCodeAt(end - 1))) end--;
  if (start === end) return fallback;
  // Counted in scalar values: a character outside the BMP counts once and is never split.
  let cut = start;
  for (let n = 0; n < TITLE_MAX_CHARS && cut < end; n++) {
    cut += content.codePointAt(cut)! > 0xffff ? 2 : 1;
  }
  return content.slice(start, Math.min(cut, end));
}
