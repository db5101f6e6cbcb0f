import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from '../stores/observable';
import { type Metrics, measureMetrics, metrics } from './measure';

afterEach(() => vi.unstubAllGlobals());

/** A document whose probes measure `advance(char)` per character and `height` in height. */
function fakeDocument(advance: (char: string) => number, height: number) {
  const attached = new Set<object>();
  const body = { appendChild: (el: object) => attached.add(el) };
  const document = {
    body,
    createElement: () => {
      const el = {
        style: { cssText: '' },
        textContent: '',
        getBoundingClientRect: () => ({ width: el.textContent.length * advance(el.textContent[0]), height }),
        remove: () => attached.delete(el),
      };
      return el;
    },
  };
  vi.stubGlobal('document', document);
  return attached;
}

describe('measureMetrics', () => {
  it('answers the unmeasured values outside a document without publishing', () => {
    const seen: Metrics[] = [];
    const stop = metrics.subscribe((m) => seen.push(m));
    expect(measureMetrics(20)).toEqual({ chWidth: 8, cjkWidth: 16, rowHeight: 20 });
    stop();
    expect(seen).toHaveLength(1);
  });

  it('takes mean advances and the larger of probe height and 1.4 em', () => {
    const attached = fakeDocument((c) => (c === 'M' ? 7.8 : 13), 19.5);
    const result = measureMetrics(13);
    expect(result.chWidth).toBeCloseTo(7.8);
    expect(result.cjkWidth).toBeCloseTo(13);
    expect(result.rowHeight).toBe(19.5);
    expect(get(metrics)).toEqual(result);
    expect(attached.size).toBe(0);

    fakeDocument(() => 8, 10);
    expect(measureMetrics(13).rowHeight).toBe(19);
  });

  it('falls back when the probes measure 0', () => {
    fakeDocument(() => 0, 0);
    expect(measureMetrics(10)).toEqual({ chWidth: 6, cjkWidth: 12, rowHeight: 15.4 });
    fakeDocument((c) => (c === 'M' ? 7 : 0), 0);
    expect(measureMetrics(10)).toEqual({ chWidth: 7, cjkWidth: 14, rowHeight: 15.4 });
  });

  it('publishes every measurement, equal ones included', () => {
    fakeDocument(() => 8, 20);
    let notices = 0;
    const stop = metrics.subscribe(() => notices++);
    measureMetrics(13);
    measureMetrics(13);
    stop();
    expect(notices).toBe(3);
  });
});
