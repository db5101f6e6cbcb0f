// The editor font's cell sizes, measured once per font size from probe text laid out in the page.

import { writable } from '../stores/observable';

export interface Metrics {
  chWidth: number;
  cjkWidth: number;
  rowHeight: number;
}

const UNMEASURED: Metrics = { chWidth: 8, cjkWidth: 16, rowHeight: 20 };

/** The current metrics; every measurement publishes, even an equal one. */
export const metrics = writable<Metrics>(UNMEASURED);

/** Mean advance and height of `sample` repeated `count` times, laid out unwrapped in the editor font. */
function probe(sample: string, count: number, fontSize: number): { advance: number; height: number } {
  const el = document.createElement('div');
  el.style.cssText =
    'position:absolute;visibility:hidden;white-space:pre;font-family:var(--font-mono);' +
    `font-size:${fontSize}px;padding:0;margin:0;`;
  el.textContent = sample.repeat(count);
  document.body.appendChild(el);
  const rect = el.getBoundingClientRect();
  el.remove();
  return { advance: rect.width / count, height: rect.height };
}

/**
 * Measures and publishes the cell sizes for a font size. A probe that measures 0 (fonts or layout not
 * ready) falls back to estimates, which the later measurements after the fonts have loaded correct.
 */
export function measureMetrics(fontSize = 13): Metrics {
  if (typeof document === 'undefined' || !document.body) return { ...UNMEASURED };
  const latin = probe('M', 100, fontSize);
  const hangul = probe('\ud55c', 50, fontSize);
  const chWidth = latin.advance || fontSize * 0.6;
  const result: Metrics = {
    chWidth,
    cjkWidth: hangul.advance || 2 * chWidth,
    rowHeight: Math.max(latin.height || fontSize * 1.54, Math.ceil(fontSize * 1.4)),
  };
  metrics.set(result);
  return result;
}
