// @vitest-environment happy-dom
import { flushSync, mount, tick, unmount } from 'svelte';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../flows/sessionManager', () => ({ getTabRuntime: vi.fn(() => null), updateCursor: vi.fn(), updateScroll: vi.fn() }));
vi.mock('../flows/tabManager', () => ({ saveActive: vi.fn(async () => {}) }));

import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { metrics } from '../editorView/measure';
import { fireMenuAction } from '../flows/menu';
import { get } from '../stores/observable';
import { revealRequest } from '../stores/reveal';
import { editorStatus } from '../stores/editorStatus';
import Editor from './Editor.svelte';

// The simulated DOM draws nothing: each canvas keeps the x of the rectangles filled since it was last cleared.
const fills = new WeakMap<HTMLCanvasElement, number[]>();
beforeAll(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    return {
      clearRect: () => fills.set(canvas, []),
      fillRect: (x: number) => fills.get(canvas)?.push(x),
      strokeRect: () => {},
    } as unknown as CanvasRenderingContext2D;
  });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get() { return this.classList.contains('viewport') ? 800 : 0; } });
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get() { return this.classList.contains('viewport') ? 400 : 0; } });
});
afterAll(() => {
  vi.restoreAllMocks();
  delete (HTMLElement.prototype as any).clientWidth;
  delete (HTMLElement.prototype as any).clientHeight;
});
const wait = async (ms = 50) => { await new Promise((r) => setTimeout(r, ms)); flushSync(); };

describe('find wired into the editor', () => {
  it('opens from the menu, draws hits, closes on Escape in the editor, and takes a reveal', async () => {
    metrics.set({ chWidth: 10, cjkWidth: 20, rowHeight: 20 });
    revealRequest.set({ id: 'n1', query: 'BETA' });
    const buffer = RopeBuffer.fromString('alpha beta\ngamma beta\nbeta');
    const target = document.body.appendChild(document.createElement('div'));
    const c = mount(Editor, { target, props: { buffer, tab: { id: 'n1', title: 't', mode: 'rope', mtimeMs: 0 } } });
    flushSync();
    await wait();
    expect(get(revealRequest)).toBeNull();
    expect(get(editorStatus)).toMatchObject({ line: 0, col: 10, selectionChars: 4 });

    fireMenuAction('edit:find');
    await wait();
    const field = target.querySelector('input[aria-label="Find"]') as HTMLInputElement;
    expect(field.value).toBe('beta');
    expect(document.activeElement).toBe(field);
    // The layer draws a row's hits into a canvas at the row's top; spare ones are hidden. The current hit is an
    // element of its own.
    const hits = () => [
      ...[...target.querySelectorAll<HTMLCanvasElement>('canvas.find-row')]
        .filter((c) => c.style.display !== 'none')
        .flatMap((c) => (fills.get(c) ?? []).map((x) => `${c.style.top}:${x}px`)),
      ...[...target.querySelectorAll<HTMLElement>('.find-hit.active')].map((e) => `*${e.style.top}:${e.style.left}`),
    ];
    expect(hits()).toEqual(['0px:60px', '20px:60px', '40px:0px', '*20px:60px']);
    expect(target.querySelector('.count')!.textContent).toBe('2 / 3');

    buffer.applyEdit({ kind: 'insert', at: { line: 2, col: 0 }, text: 'x' });
    await wait(0);
    expect(hits()).toContain('40px:10px');

    const input = target.querySelector('textarea')!;
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    flushSync();
    expect(target.querySelector('.find-bar')).toBeNull();
    expect(hits()).toEqual([]);

    fireMenuAction('edit:replace');
    await wait();
    (target.querySelector('input[aria-label="Replace"]') as HTMLInputElement).value = 'B';
    target.querySelector('input[aria-label="Replace"]')!.dispatchEvent(new Event('input'));
    (target.querySelector('button[title="Replace all"]') as HTMLElement).click();
    flushSync();
    expect(buffer.toString()).toBe('alpha B\ngamma B\nxB');
    unmount(c);
  });
});

describe('a find hit under the find bar', () => {
  // The bar over the top right of a viewport 800 px wide: 340 px wide, 16 px from the right edge, down to
  // 48 px from the top. The simulated document lays nothing out, so the bar's box is given.
  const bar = { left: 444, right: 784, top: 8, bottom: 48, width: 340, height: 40, x: 444, y: 8 };
  const none = { left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0, x: 0, y: 0 };
  let rect: { mockRestore(): void } | undefined;
  beforeAll(() => {
    rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return (this.classList.contains('find-bar') ? bar : none) as DOMRect;
    });
  });
  afterAll(() => rect?.mockRestore());

  /**
   * An editor of 60 lines whose line `at` ends in the one 'zebra', at x 450 to 500 of the text area (which
   * begins at 48 px), scrolled to `scrollTop`, and its find bar opened on 'zebra'.
   */
  async function findZebra(at: number, scrollTop: number) {
    metrics.set({ chWidth: 10, cjkWidth: 20, rowHeight: 20 });
    const lines = Array.from({ length: 60 }, (_, i) => (i === at ? `${'x'.repeat(45)}zebra` : `line ${i}`));
    const target = document.body.appendChild(document.createElement('div'));
    const buffer = RopeBuffer.fromString(lines.join('\n'));
    const c = mount(Editor, { target, props: { buffer, tab: { id: 'n2', title: 't', mode: 'rope', mtimeMs: 0 } } });
    flushSync();
    await wait();
    const viewport = target.querySelector('.viewport') as HTMLElement;
    const canvas = target.querySelector('.canvas') as HTMLElement;
    const scrollTo = (top: number) => {
      viewport.scrollTop = top;
      viewport.dispatchEvent(new Event('scroll'));
    };
    scrollTo(scrollTop);
    fireMenuAction('edit:find');
    await wait();
    const field = target.querySelector('input[aria-label="Find"]') as HTMLInputElement;
    field.value = 'zebra';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await wait();
    expect(target.querySelector('.count')!.textContent).toBe('1 / 1');
    const key = async (key: string) => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      await wait();
    };
    return {
      viewport,
      scrollTo,
      key,
      /** The hit's top in the view: the room above the text, its row, less the scroll. */
      hitTop: () => parseFloat(canvas.style.marginTop || '0') + at * 20 - viewport.scrollTop,
      close: () => {
        unmount(c);
        target.remove();
      },
    };
  }

  it('is scrolled down clear of the bar when the bar opens on it and when Enter steps to it from below', async () => {
    // Line 20 on the view's first row, under the bar.
    const ed = await findZebra(20, 400);
    expect([ed.viewport.scrollTop, ed.hitTop()]).toEqual([400 - 48, 48]);
    // The hit above the view: Enter brings it back below the bar, not to the view's top.
    ed.scrollTo(800);
    await ed.key('Enter');
    expect([ed.viewport.scrollTop, ed.hitTop()]).toEqual([400 - 48, 48]);
    ed.close();
  });

  it('gets room above the text on the first rows, which goes when the bar closes', async () => {
    const ed = await findZebra(1, 0);
    expect(ed.hitTop()).toBe(48);
    await ed.key('Escape');
    expect([ed.viewport.scrollTop, ed.hitTop()]).toEqual([0, 20]);
    ed.close();
  });

  it("leaves a hit in the bar's columns yet below it where it is", async () => {
    // Line 23 on the view's fourth row, which begins 12 px below the bar.
    const ed = await findZebra(23, 400);
    expect([ed.viewport.scrollTop, ed.hitTop()]).toEqual([400, 60]);
    ed.close();
  });
});
