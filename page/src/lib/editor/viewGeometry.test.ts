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
