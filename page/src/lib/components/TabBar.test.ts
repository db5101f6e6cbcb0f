// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from '../stores/observable';
import { type OpenTab, openTabs } from '../stores/tabs';
import TabBar from './TabBar.svelte';

vi.mock('../flows/actions', () => ({ closeTab: vi.fn() }));

const tab = (id: string): OpenTab => ({ id, title: id, mode: 'rope', mtimeMs: 0 });
const ids = () => get(openTabs).map((t) => t.id);

/** Lays the strip out as a browser would: 300 px wide from x = `left`, tabs of 100 px in the scrolled row. */
function layOut(scroll: number, left = 100) {
  const strip = document.querySelector('.strip') as HTMLElement;
  const row = document.querySelector('.row') as HTMLElement;
  const box = (left: number, width: number) => () => ({ left, right: left + width, width }) as DOMRect;
  strip.scrollLeft = scroll;
  strip.getBoundingClientRect = box(left, 300);
  row.getBoundingClientRect = box(left - scroll, 500);
  document.querySelectorAll<HTMLElement>('.tab').forEach((el, i) => (el.getBoundingClientRect = box(left - scroll + 100 * i, 100)));
}

const fire = (el: Element, type: string, clientX = 0) =>
  el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX }));
const marker = () => document.querySelector('.marker') as HTMLElement;

let component: ReturnType<typeof mount>;
beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', () => 1);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  openTabs.set(['A', 'B', 'C', 'D', 'E'].map(tab));
  component = mount(TabBar, { target: document.body });
  flushSync();
});
afterEach(() => {
  unmount(component);
  openTabs.set([]);
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('tab drag', () => {
  it.each([
    // dragged tab, strip scrolled by, pointer x, marker x in the row, order after the drop
    ['A', 0, 260, 'translateX(199px)', ['B', 'A', 'C', 'D', 'E']],
    ['A', 150, 260, 'translateX(299px)', ['B', 'C', 'A', 'D', 'E']],
    ['E', 200, 390, 'translateX(497px)', ['A', 'B', 'C', 'D', 'E']],
    ['B', 0, 120, 'translateX(-1px)', ['B', 'A', 'C', 'D', 'E']],
    ['D', 200, 200, null, ['A', 'B', 'C', 'D', 'E']],
  ])('%s dragged over a strip scrolled by %i to x = %i', (dragged, scroll, x, markerAt, order) => {
    layOut(scroll);
    const tabs = [...document.querySelectorAll('.tab')];
    fire(tabs[ids().indexOf(dragged)], 'dragstart');
    fire(document.querySelector('.strip')!, 'dragover', x);
    flushSync();
    expect(marker().classList.contains('shown')).toBe(markerAt !== null);
    if (markerAt !== null) expect(marker().style.transform).toBe(markerAt);
    fire(document.querySelector('.strip')!, 'drop', x);
    flushSync();
    expect(ids()).toEqual(order);
    expect(marker().classList.contains('shown')).toBe(false);
  });

  it('takes a drop right after the pointer entered another tab, at the slot it entered', () => {
    layOut(0);
    const strip = document.querySelector('.strip')!;
    fire(document.querySelector('.tab')!, 'dragstart');
    fire(strip, 'dragover', 130);
    // A step into another element comes as a dragenter alone; it must accept the drop as a dragover does.
    const entered = new MouseEvent('dragenter', { bubbles: true, cancelable: true, clientX: 360 });
    document.querySelectorAll('.tab')[2].dispatchEvent(entered);
    expect(entered.defaultPrevented).toBe(true);
    fire(strip, 'drop', 360);
    flushSync();
    expect(ids()).toEqual(['B', 'C', 'A', 'D', 'E']);
  });

  it('follows a pointer held at the edge while the strip scrolls under it', () => {
    let frame: FrameRequestCallback | null = null;
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => ((frame = cb), 1));
    layOut(0);
    const strip = document.querySelector('.strip')!;
    fire(document.querySelector('.tab')!, 'dragstart');
    // 10 px from the right end, over the left half of D; no further event comes while the pointer rests.
    fire(strip, 'dragover', 390);
    for (let i = 0; i < 20; i++) frame!(0);
    flushSync();
    // Scrolled by about 133 px, the pointer is over the left half of E.
    expect(marker().style.transform).toBe('translateX(399px)');
    fire(strip, 'drop', 390);
    flushSync();
    expect(ids()).toEqual(['B', 'C', 'D', 'A', 'E']);
  });

  it('reads the strip again for the next drag, wherever it has moved meanwhile', () => {
    layOut(0);
    const drag = (x: number) => {
      fire(document.querySelector('.tab')!, 'dragstart');
      fire(document.querySelector('.strip')!, 'dragover', x);
      fire(document.querySelector('.strip')!, 'drop', x);
      flushSync();
    };
    drag(260);
    expect(ids()).toEqual(['B', 'A', 'C', 'D', 'E']);
    layOut(0, 300);
    drag(460);
    expect(ids()).toEqual(['A', 'B', 'C', 'D', 'E']);
  });
});
