// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { MdToken } from '../editor/markdown';
import { rowClass } from '../editor/mountedWindow';
import { fillRow, piecesHtml, rowShape } from './rowNodes';

const plain = (text: string): MdToken => ({ text, bold: false, underline: false, strike: false });

describe('row nodes', () => {
  const bold = { bold: true, underline: false, strike: false };

  it('piecesHtml draws the pieces of the row’s style as bare text, the others as spans, with the text escaped', () => {
    const b = (text: string) => ({ text, ...bold });
    const cases: [MdToken[], string, string][] = [
      [[plain('a '), b('**<b>**'), plain(' & c')], '', 'a <span class="bold">**&lt;b&gt;**</span> &amp; c'],
      [[b('# x '), { text: '__u__', bold: true, underline: true, strike: false }], 'bold', '# x <span class="bold underline">__u__</span>'],
      [[plain('<script>')], '', '&lt;script&gt;'],
      [[b('# Title\r')], 'bold', '# Title&#13;'],
    ];
    for (const [tokens, base, expected] of cases) expect(piecesHtml(tokens, base)).toBe(expected);
  });

  it('fillRow draws what piecesHtml does, whatever row its element showed before, and keeps the nodes of a row of the same shape (rowShape)', () => {
    const b = (text: string) => ({ text, ...bold });
    const u = (text: string) => ({ text, bold: true, underline: true, strike: false });
    const rows: MdToken[][] = [
      [b('## The **quick** '), u('__jumps__'), b(' over')],
      [b('## Another **one** '), u('__here__'), b(' too')],
      [plain('회의록: 다음 주')],
      [],
      [plain('a '), b('**<b>**'), plain(' & c\r')],
      [b('# Title')],
      [plain('x '), { text: '~~s~~', bold: false, underline: false, strike: true }],
      [b('## The **quick** '), u('__jumps__'), b(' over')],
    ];
    const el = document.createElement('div');
    let shape: string | null = null;
    const kept: number[] = [];
    for (const [i, tokens] of rows.entries()) {
      const base = rowClass(tokens);
      const before = [...el.childNodes];
      fillRow(el, tokens, base);
      if (rowShape(tokens, base) === shape) {
        expect([...el.childNodes]).toEqual(before);
        kept.push(i);
      }
      shape = rowShape(tokens, base);
      const fresh = document.createElement('div');
      fresh.innerHTML = tokens.length === 0 ? '\u200b' : piecesHtml(tokens, base);
      expect(el.innerHTML, JSON.stringify(tokens)).toBe(fresh.innerHTML);
      expect(el.textContent).toBe(fresh.textContent);
    }
    expect(kept).toEqual([1]);
  });
});
