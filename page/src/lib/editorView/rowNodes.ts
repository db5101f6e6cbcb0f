// How the editor draws a row's styled pieces into the page: as markup, or into a row element whose nodes it
// reuses.

import type { MdToken } from '../editor/markdown';
import { styleClass } from '../editor/mountedWindow';

// A carriage return (every line of a file with Windows line breaks ends in one) goes in as a reference: the
// markup parser would turn a bare one into a line feed, which breaks the row where the text has a space.
const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\r': '&#13;' };

/**
 * A styled row's pieces as markup: a piece of the row's own style (`base`, see `rowClass`) as bare text, any
 * other as a span with its style's classes. The row that draws a composition sets its pieces around it so.
 */
export function piecesHtml(tokens: readonly MdToken[], base: string): string {
  let html = '';
  for (const t of tokens) {
    const text = t.text.replace(/[&<>\r]/g, (c) => ESCAPES[c]);
    const cls = styleClass(t);
    html += cls === base ? text : `<span class="${cls}">${text}</span>`;
  }
  return html;
}

/**
 * Draws a row's pieces into its element, as `piecesHtml` would (an empty row as a zero-width space, which
 * keeps its line box), reusing the element's nodes: a row element is handed from row to row as the view
 * scrolls, and rows of one note mostly have the same shape, so a row that scrolls in only sets the text of
 * nodes that are there already, instead of parsing markup into new nodes that the web view must style and
 * lay out afresh.
 */
export function fillRow(el: HTMLElement, tokens: readonly MdToken[], base: string): void {
  let node = el.firstChild;
  const put = (text: string, cls: string) => {
    const bare = cls === base;
    let target = node;
    if (!(bare ? target instanceof Text : target instanceof HTMLSpanElement)) {
      target = bare ? document.createTextNode(text) : spanOf(text);
      el.insertBefore(target, node);
    } else {
      node = target!.nextSibling;
    }
    if (bare) setData(target as Text, text);
    else {
      const span = target as HTMLSpanElement;
      if (span.className !== cls) span.className = cls;
      const inner = span.firstChild;
      if (inner instanceof Text && inner.nextSibling === null) setData(inner, text);
      else span.textContent = text;
    }
  };
  if (tokens.length === 0) put('\u200b', base);
  for (const t of tokens) put(t.text, styleClass(t));
  while (node) {
    const next = node.nextSibling;
    node.remove();
    node = next;
  }
}

/**
 * The nodes `fillRow` draws a row's pieces as, for the row's own style (`base`): rows of one shape and style
 * differ in their texts alone, so one drawn into the element of another keeps every node and class.
 */
export function rowShape(tokens: readonly MdToken[], base: string): string {
  let shape = '';
  for (const t of tokens) {
    const cls = styleClass(t);
    shape += cls === base ? '/' : `/${cls}`;
  }
  return shape;
}

function spanOf(text: string): HTMLSpanElement {
  const span = document.createElement('span');
  span.textContent = text;
  return span;
}

function setData(node: Text, text: string): void {
  if (node.data !== text) node.data = text;
}
