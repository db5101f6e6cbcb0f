// The benches' texts, made in the page so that 16 MB need not cross the driver: `app.run(makeText, bytes,
// copies, styled)`. Prose lines of about 80 units, a Korean line in ten; `styled`: Markdown prose instead, a
// heading and bold, underlined and struck spans on every line, so that every row drawn is cut into styled
// pieces. Answers the line count and the last line's length; the text is in window.__text, and `copies`
// times in window.__workspaceTexts.
export const makeText = `
  const [bytes, copies, styled] = arguments;
  const prose = styled
    ? '## The **quick** brown fox __jumps__ over the ~~lazy~~ dog; then **it** naps in the sun.'
    : 'The quick brown fox jumps over the lazy dog; then it naps in the warm sun. ok';
  const korean = '회의록: 다음 주 월요일까지 초안을 정리하고 검토 의견을 반영합니다. 참석';
  const encoder = new TextEncoder();
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = i % 10 === 9 ? korean : prose + ' #' + String(i).padStart(7, '0');
    lines.push(line);
    size += encoder.encode(line).length + 1;
  }
  window.__text = lines.join('\\n');
  window.__workspaceTexts = Array(copies).fill(window.__text);
  return { lines: lines.length, lastLength: lines[lines.length - 1].length };
`;

// The reference: the page replaced by a plain <textarea> holding window.__text, `app.run(textareaPage, at)`.
// `at`: where its caret goes ('start', 'middle' or 'end'), or null to leave it unfocused. The texts made
// above are dropped from the page once it holds them.
export const textareaPage = `
  const [at] = arguments;
  document.body.replaceChildren();
  const area = document.createElement('textarea');
  // Without the spelling checker, as the editor's own text area: its checks stall typing for seconds.
  area.spellcheck = false;
  area.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;font:13px monospace';
  area.value = window.__text;
  document.body.append(area);
  if (at !== null) {
    area.focus();
    const middle = area.value.indexOf('\\n', area.value.length >> 1) + 11;
    const caret = { start: 0, middle, end: area.value.length }[at];
    area.setSelectionRange(caret, caret);
  }
  delete window.__text;
  delete window.__workspaceTexts;
`;
