// The editor's sizes and scroll targets, from the line count, the metrics and the viewport's client size.

/** Digits of the largest line number, at least two. */
export function gutterDigits(lineCount: number): number {
  return Math.max(2, String(Math.max(1, lineCount)).length);
}

export function gutterWidth(lineCount: number, chWidth: number): number {
  return Math.ceil(gutterDigits(lineCount) * chWidth + 24);
}

/** The left edge of the text area: the gutter and a small gap. */
export function contentLeft(lineCount: number, chWidth: number): number {
  return gutterWidth(lineCount, chWidth) + 4;
}

/** The wrap width: the client width less the gutter and a margin on the right. */
export function contentWidth(clientWidth: number, left: number): number {
  return Math.max(20, clientWidth - left - 8);
}

/** Visual rows per PageUp or PageDown. */
export function pageLines(viewportHeight: number, rowHeight: number): number {
  return Math.max(5, Math.floor(viewportHeight / rowHeight) - 2);
}

/** The smallest vertical scroll from `scrollTop` that shows the caret's row whole. */
export function scrollTopForCaret(yRow: number, rowHeight: number, scrollTop: number, clientHeight: number): number {
  const y = yRow * rowHeight;
  if (y < scrollTop) return y;
  if (y + rowHeight > scrollTop + clientHeight) return y + rowHeight - clientHeight;
  return scrollTop;
}

/**
 * The horizontal scroll that shows the caret: 0 unless the caret is carried past the right edge (white
 * space hanging past a row's end, or a cluster wider than the text area).
 */
export function scrollLeftForCaret(xPx: number, chWidth: number, clientWidth: number, left: number): number {
  const over = xPx + chWidth - (clientWidth - left);
  return over > 0 ? over : 0;
}

/**
 * The scroll offset that puts a row in the middle of the view, within the scroll range of the model's
 * height (right before the canvas has been laid out again).
 */
export function centeredScrollTop(yRow: number, rowHeight: number, clientHeight: number, totalVisualRows: number): number {
  const target = yRow * rowHeight - clientHeight / 2 + rowHeight / 2;
  return Math.min(Math.max(0, target), Math.max(0, totalVisualRows * rowHeight - clientHeight));
}

/**
 * A panel over the view's top right (the find bar) that hides the text under it: from `left` to `right` in
 * the text area's pixels, and from the view's top down to `bottom`. The gap above the panel is smaller than a
 * row, so it counts as covered too.
 */
export interface ViewCover {
  left: number;
  right: number;
  bottom: number;
}

/**
 * The smallest vertical scroll from `scrollTop` that shows a hit's rows whole with none of its pieces under
 * the cover: a covered piece's row is brought down to the cover's bottom. The pieces, one per row in row
 * order, have their x in the text area's pixels. When the view is too short for all of it, the hit's first
 * row wins. For a hit under the cover on the text's first rows, the offset lies above the text's top: it is
 * negative, and needs as much room there.
 */
export function scrollTopForHit(
  pieces: readonly { row: number; x0: number; x1: number }[],
  rowHeight: number,
  scrollTop: number,
  clientHeight: number,
  cover: ViewCover,
): number {
  if (pieces.length === 0) return scrollTop;
  // The offsets in [lowest, highest] show the hit whole and clear.
  let highest = pieces[0].row * rowHeight;
  const lowest = (pieces[pieces.length - 1].row + 1) * rowHeight - clientHeight;
  for (const p of pieces) {
    if (p.x0 < cover.right && p.x1 > cover.left) highest = Math.min(highest, p.row * rowHeight - cover.bottom);
  }
  return scrollTop > highest || lowest > highest ? highest : scrollTop < lowest ? lowest : scrollTop;
}
