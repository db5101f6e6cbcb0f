// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { FindSpan } from './find';
import { findHitLayer } from './findLayer';

/** Marks the elements shown; the layer's write of an element's whole style takes its mark away. */
const mark = (node: HTMLElement) => [...node.children].forEach((e) => ((e as HTMLElement).style.outlineColor = 'red'));
const rewritten = (node: HTMLElement) => [...node.children].filter((e) => (e as HTMLElement).style.outlineColor !== 'red').length;
const span = (row: number, x0: number, x1 = x0 + 30): FindSpan => ({ row, x0, x1 });
const shown = (node: HTMLElement) =>
  [...node.children].map((e) => `${(e as HTMLElement).style.top}:${(e as HTMLElement).style.left}:${(e as HTMLElement).style.width}`).sort();

function layer(spans: FindSpan[], rowHeight = 20) {
  const node = document.createElement('div');
  const action = findHitLayer(node, { spans, rowHeight });
  return { node, update: action.update };
}

describe('findHitLayer', () => {
  it('draws one element per rectangle at its row, and rewrites only the rectangles that changed', () => {
    const { node, update } = layer([span(0, 10), span(0, 60), span(1, 10), span(2, 0)]);
    expect(shown(node)).toEqual(['0px:10px:30px', '0px:60px:30px', '20px:10px:30px', '40px:0px:30px']);
    const before = [...node.children];
    mark(node);
    // Hits moved down a row each below the first, where the rows look alike: nothing to write.
    update({ spans: [span(0, 10), span(0, 60), span(1, 10), span(2, 0)], rowHeight: 20 });
    expect(rewritten(node)).toBe(0);
    // One hit widened, one gone from a row that keeps another.
    update({ spans: [span(0, 10, 50), span(1, 10), span(2, 0)], rowHeight: 20 });
    expect(rewritten(node)).toBe(1);
    expect(shown(node)).toEqual(['0px:10px:40px', '20px:10px:30px', '40px:0px:30px']);
    expect([...node.children].every((e) => before.includes(e))).toBe(true);
  });

  it('hands the elements of rows without hits to the rows that gained some, and keeps spare ones out of the view', () => {
    const { node, update } = layer([span(0, 0), span(0, 40), span(1, 0), span(1, 40)]);
    const made = vi.spyOn(document, 'createElement');
    update({ spans: [span(1, 0), span(1, 40), span(2, 5), span(2, 45)], rowHeight: 20 });
    expect(made).not.toHaveBeenCalled();
    expect(shown(node)).toEqual(['20px:0px:30px', '20px:40px:30px', '40px:45px:30px', '40px:5px:30px']);
    update({ spans: [span(3, 0)], rowHeight: 20 });
    expect(shown(node)).toEqual(['60px:0px:30px']);
    update({ spans: [span(3, 0), span(4, 1), span(5, 2), span(6, 3)], rowHeight: 20 });
    expect(made).not.toHaveBeenCalled();
    update({ spans: [], rowHeight: 20 });
    expect(node.children).toHaveLength(0);
    expect(node.querySelectorAll('.find-hit')).toHaveLength(0);
  });

  it('places every rectangle again for a new row height', () => {
    const { node, update } = layer([span(1, 0), span(2, 8)]);
    update({ spans: [span(1, 0), span(2, 8)], rowHeight: 25 });
    expect(shown(node)).toEqual(['25px:0px:30px', '50px:8px:30px']);
    expect([...node.children].map((e) => (e as HTMLElement).style.height)).toEqual(['25px', '25px']);
    expect([...node.children].every((e) => e.className === 'find-hit')).toBe(true);
  });
});
