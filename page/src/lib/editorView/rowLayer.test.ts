// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { type MountedWindow, recomputeVisible } from '../editor/mountedWindow';
import { TABSIZE } from '../editor/wrap';
import { type WrapCache, applyBufferChange, createWrapCache, rebuildWrap } from '../editor/wrapCache';
import { type RowLayerParams, rowLayer } from './rowLayer';

const text = Array.from({ length: 300 }, (_, i) => (i % 3 === 0 ? `**line** ${i}` : i % 3 === 1 ? `# line ${i}` : `line ${i}`)).join('\n');

function wrapped(source = text): { buffer: RopeBuffer; cache: WrapCache } {
  const buffer = RopeBuffer.fromString(source);
  const cache = createWrapCache(buffer, 800, { chWidth: 10, cjkWidth: 20, tabSize: TABSIZE });
  rebuildWrap(cache);
  buffer.subscribe((change) => applyBufferChange(cache, change));
  return { buffer, cache };
}

/** The rows on screen, top to bottom, as "top:height:classes:text", pieces as "[classes]text". */
function shown(node: HTMLElement): string[] {
  const rows = [...node.querySelectorAll<HTMLElement>('.row')];
  const pieces = (el: HTMLElement) =>
    [...el.childNodes].map((n) => (n instanceof HTMLElement ? `[${n.className}]${n.textContent}` : n.textContent)).join('');
  return rows
    .sort((a, b) => Number.parseFloat(a.style.top) - Number.parseFloat(b.style.top))
    .map((el) => `${el.style.top}:${el.style.height}:${el.className}:${pieces(el)}`);
}

/** What a layer drawn afresh shows: the reference for one kept up to date. */
function fresh(params: RowLayerParams): string[] {
  const node = document.createElement('div');
  rowLayer(node, params);
  return shown(node);
}

describe('rowLayer', () => {
  it('shows what a layer drawn afresh shows through scrolls, edits, a skipped row, resizes and zooms', () => {
    const { buffer, cache } = wrapped();
    const node = document.createElement('div');
    let win: MountedWindow = recomputeVisible(cache, 1000, 400, 20);
    const layer = rowLayer(node, { win, rowHeight: 20, skipRow: -1 });
    const steps: [string, () => RowLayerParams][] = [
      ['two rows down', () => ({ win: (win = recomputeVisible(cache, 1040, 400, 20, win)), rowHeight: 20, skipRow: -1 })],
      ['a page down', () => ({ win: (win = recomputeVisible(cache, 1500, 400, 20, win)), rowHeight: 20, skipRow: -1 })],
      [
        'Enter above the view',
        () => {
          buffer.applyEdit({ kind: 'insert', at: { line: 70, col: 0 }, text: '\n' });
          return { win: (win = recomputeVisible(cache, 1500, 400, 20, win)), rowHeight: 20, skipRow: -1 };
        },
      ],
      ['a row drawn elsewhere', () => ({ win, rowHeight: 20, skipRow: 80 })],
      ['and back', () => ({ win, rowHeight: 20, skipRow: -1 })],
      ['a taller viewport', () => ({ win: (win = recomputeVisible(cache, 1500, 700, 20, win)), rowHeight: 20, skipRow: -1 })],
      // The same number of slots at the larger row height: the rows must still move.
      ['a larger font', () => ({ win: (win = recomputeVisible(cache, 1500, 840, 24, win)), rowHeight: 24, skipRow: -1 })],
      ['to the top', () => ({ win: (win = recomputeVisible(cache, 0, 840, 24, win)), rowHeight: 24, skipRow: -1 })],
    ];
    for (const [name, step] of steps) {
      const params = step();
      layer.update(params);
      expect(shown(node), name).toEqual(fresh(params));
      const skipped = `${params.skipRow * params.rowHeight}px:`;
      expect(shown(node).filter((r) => r.startsWith(skipped)), name).toEqual([]);
    }
    expect(shown(node).some((r) => r.includes('[bold]'))).toBe(true);
  });

  it('writes only the rows whose text is new: an edited row, a new line', () => {
    const { buffer, cache } = wrapped();
    const node = document.createElement('div');
    let win = recomputeVisible(cache, 1000, 400, 20);
    const layer = rowLayer(node, { win, rowHeight: 20, skipRow: -1 });
    // A row drawn again gets its class written afresh, which takes the mark away.
    node.querySelectorAll<HTMLElement>('.row').forEach((el) => el.classList.add('marked'));
    buffer.applyEdit({ kind: 'insert', at: { line: 60, col: 0 }, text: 'x' });
    layer.update({ win: (win = recomputeVisible(cache, 1000, 400, 20, win)), rowHeight: 20, skipRow: -1 });
    const drawn = [...node.querySelectorAll<HTMLElement>('.row')].filter((el) => !el.classList.contains('marked'));
    expect(drawn.map((el) => el.textContent)).toEqual(['x**line** 60']);

    // Enter in view: the rows below move down in the elements that showed them (the last one leaves the
    // window); the new line is the only row drawn.
    node.querySelectorAll<HTMLElement>('.row').forEach((el) => el.classList.add('marked'));
    buffer.applyEdit({ kind: 'insert', at: { line: 62, col: 0 }, text: '\n' });
    const params = { win: (win = recomputeVisible(cache, 1000, 400, 20, win)), rowHeight: 20, skipRow: -1 };
    layer.update(params);
    const written = [...node.querySelectorAll<HTMLElement>('.row')].filter((el) => !el.classList.contains('marked'));
    expect(written.map((el) => el.textContent)).toEqual(['\u200b']);
    node.querySelectorAll<HTMLElement>('.row').forEach((el) => el.classList.remove('marked'));
    expect(shown(node)).toEqual(fresh(params));

    // Two lines in view swapped: each row moves into the other's place in the element that showed it.
    node.querySelectorAll<HTMLElement>('.row').forEach((el) => el.classList.add('marked'));
    const swapped = buffer.getLine(64);
    buffer.applyEdit({ kind: 'delete', from: { line: 64, col: 0 }, to: { line: 65, col: 0 } });
    buffer.applyEdit({ kind: 'insert', at: { line: 65, col: 0 }, text: `${swapped}\n` });
    const afterSwap = { win: (win = recomputeVisible(cache, 1000, 400, 20, win)), rowHeight: 20, skipRow: -1 };
    layer.update(afterSwap);
    expect([...node.querySelectorAll<HTMLElement>('.row')].filter((el) => !el.classList.contains('marked'))).toEqual([]);
    node.querySelectorAll<HTMLElement>('.row').forEach((el) => el.classList.remove('marked'));
    expect(shown(node)).toEqual(fresh(afterSwap));
  });

  it('typing at the end of a wrapped line writes its last row alone', () => {
    // 800 px at 10 px a cell: the long line fills three rows, and a letter at its end changes the third.
    const { buffer, cache } = wrapped(['**head** line', 'word '.repeat(40).trim(), 'tail'].join('\n'));
    const node = document.createElement('div');
    let win = recomputeVisible(cache, 0, 400, 20);
    const layer = rowLayer(node, { win, rowHeight: 20, skipRow: -1 });
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(node, { subtree: true, childList: true, characterData: true });
    buffer.applyEdit({ kind: 'insert', at: { line: 1, col: buffer.getLine(1).length }, text: 'x' });
    const params = { win: (win = recomputeVisible(cache, 0, 400, 20, win)), rowHeight: 20, skipRow: -1 };
    layer.update(params);
    records.push(...observer.takeRecords());
    observer.disconnect();
    const lastRow = shown(node).filter((r) => r.includes('word')).pop()!;
    expect(lastRow.endsWith('wordx')).toBe(true);
    expect(shown(node).filter((r) => r.includes('word')).length).toBe(3);
    expect(records.map((r) => `${r.type}:${r.target.textContent}`)).toEqual([`characterData:${lastRow.split(':').pop()}`]);
    expect(shown(node)).toEqual(fresh(params));
  });

  it('a key that closes a style at the end of a wrapped line draws its rows above anew', () => {
    const { buffer, cache } = wrapped(['head', `**${'word '.repeat(30)}*`].join('\n'));
    const node = document.createElement('div');
    let win = recomputeVisible(cache, 0, 400, 20);
    const layer = rowLayer(node, { win, rowHeight: 20, skipRow: -1 });
    buffer.applyEdit({ kind: 'insert', at: { line: 1, col: buffer.getLine(1).length }, text: '*' });
    const params = { win: (win = recomputeVisible(cache, 0, 400, 20, win)), rowHeight: 20, skipRow: -1 };
    layer.update(params);
    expect(shown(node).filter((r) => r.includes(':row bold'))).toHaveLength(2);
    expect(shown(node)).toEqual(fresh(params));
  });

  it('draws a row that scrolls in into the element of a row of the same shape that left: only texts are written', () => {
    // The lines' shapes repeat every three rows, so a scroll by three rows takes out one row of each.
    const { cache } = wrapped();
    const node = document.createElement('div');
    let win = recomputeVisible(cache, 1000, 400, 20);
    const layer = rowLayer(node, { win, rowHeight: 20, skipRow: -1 });
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(node, { subtree: true, childList: true, characterData: true, attributeFilter: ['class'] });
    const params = { win: (win = recomputeVisible(cache, 1060, 400, 20, win)), rowHeight: 20, skipRow: -1 };
    layer.update(params);
    records.push(...observer.takeRecords());
    observer.disconnect();
    expect(new Set(records.map((r) => r.type))).toEqual(new Set(['characterData']));
    expect(shown(node)).toEqual(fresh(params));
  });
});
