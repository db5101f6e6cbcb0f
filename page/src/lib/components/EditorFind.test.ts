// @vitest-environment happy-dom
import { flushSync, mount, tick, unmount } from 'svelte';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../sessionManager', () => ({ getTabRuntime: vi.fn(() => null), updateCursor: vi.fn(), updateScroll: vi.fn() }));
vi.mock('../tabManager', () => ({ saveActive: vi.fn(async () => {}) }));

import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { metrics } from '../editor/measure';
import { fireMenuAction } from '../menu';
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
