import { describe, expect, it } from 'vitest';
import {
  centeredScrollTop,
  contentLeft,
  contentWidth,
  gutterDigits,
  gutterWidth,
  pageLines,
  scrollLeftForCaret,
  scrollTopForCaret,
  scrollTopForHit,
} from './viewGeometry';

describe('sizes', () => {
  it('the gutter has at least two digits and grows at 100 lines', () => {
    expect([0, 1, 9, 99, 100, 1000].map(gutterDigits)).toEqual([2, 2, 2, 2, 3, 4]);
    expect(gutterWidth(99, 7.8)).toBe(Math.ceil(2 * 7.8 + 24));
    expect(gutterWidth(100, 7.8)).toBe(Math.ceil(3 * 7.8 + 24));
    expect(contentLeft(100, 10)).toBe(58);
    expect(contentWidth(500, 58)).toBe(434);
    expect(contentWidth(50, 58)).toBe(20);
  });

  it('a page is the rows in view less two, at least five: 18 rows in 400 px, 5 in 100 px', () => {
    expect(pageLines(400, 20)).toBe(18);
    expect(pageLines(100, 20)).toBe(5);
    expect(pageLines(400, 19.5)).toBe(18);
  });
});

describe('scroll targets', () => {
  it('scrolls the least that shows the caret row whole', () => {
    expect(scrollTopForCaret(10, 20, 100, 200)).toBe(100); // in view
    expect(scrollTopForCaret(2, 20, 100, 200)).toBe(40); // above: its top at the top
    expect(scrollTopForCaret(15, 20, 100, 200)).toBe(120); // below: its bottom at the bottom
  });

  it('scrolls sideways only for a caret past the right edge', () => {
    expect(scrollLeftForCaret(300, 10, 400, 58)).toBe(0);
    expect(scrollLeftForCaret(340, 10, 400, 58)).toBe(8);
  });

  it('centres a row within the scroll range of the model', () => {
    expect(centeredScrollTop(50, 20, 400, 200)).toBe(50 * 20 - 200 + 10);
    expect(centeredScrollTop(1, 20, 400, 200)).toBe(0);
    expect(centeredScrollTop(199, 20, 400, 200)).toBe(200 * 20 - 400);
    expect(centeredScrollTop(5, 20, 400, 10)).toBe(0);
  });
});

describe('scrolling a find hit clear of the find bar', () => {
  // Rows 20 px high, a view 400 px high scrolled to row 10; the bar covers x 300 to 640 of the text area and
  // the view's top 48 px.
  const bar = { left: 300, right: 640, bottom: 48 };
  const piece = (row: number, x0: number, x1: number) => ({ row, x0, x1 });
  it.each([
    ['under the bar, on the first row in view: down below the bar', [piece(10, 400, 440)], 200, 200 - 48],
    ['under the bar, on the third row in view, half covered', [piece(12, 400, 440)], 200, 240 - 48],
    ['under the bar on its left edge only', [piece(10, 280, 301)], 200, 152],
    ['beside the bar on its row: no scroll', [piece(10, 20, 60)], 200, 200],
    ["touching the bar's left edge: no scroll", [piece(10, 260, 300)], 200, 200],
    ['right of the bar, past its right edge: no scroll', [piece(10, 640, 660)], 200, 200],
    ['below the bar, in its columns: no scroll', [piece(13, 400, 440)], 200, 200],
    ["above the view, in the bar's columns: its row below the bar", [piece(5, 400, 440)], 200, 100 - 48],
    ['above the view, beside the bar: its row at the top', [piece(5, 20, 60)], 200, 100],
    ["below the view, in the bar's columns: its row at the bottom", [piece(40, 400, 440)], 200, 820 - 400],
    ['cut by a soft wrap, its first piece under the bar', [piece(10, 600, 640), piece(11, 0, 30)], 200, 152],
    ['cut by a soft wrap, its second piece under the bar', [piece(9, 0, 30), piece(10, 400, 440)], 200, 152],
    ["under the bar on the text's second row: room above the text", [piece(1, 400, 440)], 0, 20 - 48],
  ])('a hit %s', (_, pieces, scrollTop, expected) => {
    expect(scrollTopForHit(pieces, 20, scrollTop, 400, bar)).toBe(expected);
  });

  it('shows the first row clear of the bar when the view is too short for the whole hit', () => {
    expect(scrollTopForHit([{ row: 10, x0: 400, x1: 640 }, { row: 11, x0: 0, x1: 30 }], 20, 300, 30, bar)).toBe(152);
  });
});
