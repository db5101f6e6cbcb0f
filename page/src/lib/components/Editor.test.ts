// @vitest-environment happy-dom
// The editor mounted in a simulated document. It does no layout: the viewport's client size is stubbed,
// every element's box is at (0, 0), and the cells are 10 px wide and 20 px high.

import { flushSync, mount, tick, unmount } from 'svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../flows/sessionManager', () => ({
  getTabRuntime: vi.fn(() => null),
  updateCursor: vi.fn(),
  updateScroll: vi.fn(),
}));
vi.mock('../flows/tabManager', () => ({ saveActive: vi.fn(async () => {}) }));

import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { metrics } from '../editorView/measure';
import { fireMenuAction, menuAction } from '../flows/menu';
import { getTabRuntime, updateCursor, updateScroll } from '../flows/sessionManager';
import { attachTypeAheadField, keptTyping, startTypeAhead } from '../editorView/typeAhead';
import { editorStatus } from '../stores/editorStatus';
import { get } from '../stores/observable';
import type { OpenTab } from '../stores/tabs';
import { saveActive } from '../flows/tabManager';
import Editor from './Editor.svelte';

const size = { width: 800, height: 400 };
const isViewport = (el: HTMLElement) => el.classList.contains('viewport');

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', {
    configurable: true,
    get(this: HTMLElement) {
      return isViewport(this) ? size.width : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return isViewport(this) ? size.height : 0;
    },
  });
});

afterAll(() => {
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

const mounted: { component: ReturnType<typeof mount>; target: HTMLElement }[] = [];

beforeEach(() => {
  size.width = 800;
  size.height = 400;
  metrics.set({ chWidth: 10, cjkWidth: 20, rowHeight: 20 });
  vi.mocked(getTabRuntime).mockReturnValue(null);
});

afterEach(() => {
  for (const { component, target } of mounted.splice(0)) {
    unmount(component);
    target.remove();
  }
  vi.clearAllMocks();
});

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** The status once the editor has published it: in the frame after the change. */
async function shownStatus() {
  await nextFrame();
  await new Promise((resolve) => setTimeout(resolve));
  return get(editorStatus);
}

async function open(text: string, tab: Partial<OpenTab> = {}) {
  const buffer = RopeBuffer.fromString(text);
  const target = document.createElement('div');
  document.body.appendChild(target);
  const record: OpenTab = { id: 'n1', title: 'Note', mode: 'rope', mtimeMs: 0, ...tab };
  const component = mount(Editor, { target, props: { buffer, tab: record } });
  mounted.push({ component, target });
  flushSync();
  await tick();
  flushSync();
  const viewport = target.querySelector<HTMLElement>('.viewport')!;
  const input = target.querySelector('textarea')!;
  const all = (selector: string) => [...target.querySelectorAll<HTMLElement>(selector)];
  const px = (value: string) => Number.parseFloat(value);
  const onScreen = (selector: string) => all(selector).sort((a, b) => px(a.style.top) - px(b.style.top));

  function key(k: string, mods: KeyboardEventInit = {}): KeyboardEvent {
    const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods });
    input.dispatchEvent(e);
    flushSync();
    return e;
  }

  function fire(el: Element, type: string, fields: object = {}): Event {
    const e = Object.assign(new Event(type, { bubbles: true, cancelable: true }), fields);
    el.dispatchEvent(e);
    flushSync();
    return e;
  }

  function clipboard(type: 'copy' | 'cut' | 'paste', data: Record<string, string> = {}): { event: ClipboardEvent; data: DataTransfer } {
    const dt = new DataTransfer();
    for (const [format, value] of Object.entries(data)) dt.setData(format, value);
    const event = new ClipboardEvent(type, { clipboardData: dt, bubbles: true, cancelable: true });
    input.dispatchEvent(event);
    flushSync();
    return { event, data: dt };
  }

  function mouse(el: Element, type: string, x: number, y: number, mods: MouseEventInit = {}): MouseEvent {
    const e = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true, ...mods });
    el.dispatchEvent(e);
    flushSync();
    return e;
  }

  return {
    buffer,
    component,
    viewport,
    input,
    key,
    fire,
    clipboard,
    mouse,
    text: () => buffer.toString(),
    // Rows and labels top to bottom: their elements are not kept in row order.
    rows: () => onScreen('.row').map((el) => ({ row: px(el.style.top) / 20, text: el.textContent })),
    rowElements: () => onScreen('.row'),
    labels: () => onScreen('.label').map((el) => ({ row: px(el.style.top) / 20, text: el.textContent!.trim() })),
    spans: () => all('.selection').map((el) => ({ row: px(el.style.top) / 20, x0: px(el.style.left), width: px(el.style.width) })),
    caret: () => {
      const el = target.querySelector<HTMLElement>('.caret')!;
      return { row: px(el.style.top) / 20, x: px(el.style.left) };
    },
    gutterWidth: () => px(target.querySelector<HTMLElement>('.gutter')!.style.width),
    textLeft: () => px(target.querySelector<HTMLElement>('.text')!.style.left),
    // The canvas takes its height from the empty block's top margin (no layout here).
    canvasHeight: () => px(target.querySelector<HTMLElement>('.extent')!.style.marginTop),
    /** A row of the text area in client coordinates (the canvas is at 0, 0). */
    point: (col: number, row: number) => [48 + col * 10 + 2, row * 20 + 5] as const,
  };
}

const lines = (n: number, line = (i: number) => `line ${i}`) => Array.from({ length: n }, (_, i) => line(i)).join('\n');

describe('view', () => {
  it('a new empty note shows one row holding a zero-width space, the label 1 and a gutter two digits wide', async () => {
    const ed = await open('');
    expect(ed.rows()).toEqual([{ row: 0, text: '\u200b' }]);
    expect(ed.labels()).toEqual([{ row: 0, text: '1' }]);
    expect(ed.gutterWidth()).toBe(Math.ceil(2 * 10 + 24));
    expect(ed.caret()).toEqual({ row: 0, x: 0 });
  });

  it('mounts rows 40 to 79 for row height 20, scroll offset 1000 and a viewport 400 high, after a jump the rows in view alone', async () => {
    const ed = await open(lines(200));
    ed.viewport.scrollTop = 980;
    ed.fire(ed.viewport, 'scroll');
    expect(ed.rows().map((r) => r.row)).toEqual(Array.from({ length: 20 }, (_, i) => 49 + i));
    ed.viewport.scrollTop = 1000;
    ed.fire(ed.viewport, 'scroll');
    expect(ed.rows().map((r) => r.row)).toEqual(Array.from({ length: 40 }, (_, i) => 40 + i));
    expect(ed.rows()[0].text).toBe('line 40');
    expect(updateScroll).toHaveBeenLastCalledWith('n1', 1000);
  });

  it.each([
    ['three rows down', 1060, 43, 40],
    ['two rows up', 960, 38, 40],
    // Far from the window: the rows in view alone.
    ['a whole window down', 3000, 150, 20],
  ])('scrolling %s shows the new rows in the elements already there, each left in its place', async (_, to, first, count) => {
    // The window holds 40 or 41 rows as the offset falls, so one element at most comes or goes.
    const ed = await open(lines(400, (i) => (i % 2 ? `**line** ${i}` : `line ${i}`)));
    // A jump, then a scroll that builds the rows around the view.
    for (const top of [980, 1000]) {
      ed.viewport.scrollTop = top;
      ed.fire(ed.viewport, 'scroll');
    }
    const rowsBefore = [...ed.viewport.querySelectorAll('.row')];
    const labelsBefore = [...ed.viewport.querySelectorAll('.label')];
    ed.viewport.scrollTop = to;
    ed.fire(ed.viewport, 'scroll');
    const shown = Array.from({ length: count }, (_, i) => first + i);
    expect(ed.rows()).toEqual(shown.map((row) => ({ row, text: `${row % 2 ? '**line** ' : 'line '}${row}` })));
    expect(ed.labels()).toEqual(shown.map((row) => ({ row, text: String(row + 1) })));
    for (const [selector, before] of [
      ['.row', rowsBefore],
      ['.label', labelsBefore],
    ] as const) {
      const after = [...ed.viewport.querySelectorAll(selector)];
      const kept = after.filter((el) => before.includes(el));
      const stayed = before.filter((el) => after.includes(el));
      expect(after.length - kept.length).toBeLessThanOrEqual(1);
      expect(kept.every((el, i) => el === stayed[i])).toBe(true);
    }
  });

  it('draws each row as its styled pieces: the style all share on the row, the others as spans, an empty row as a zero-width space', async () => {
    const ed = await open(['plain words', '# Heading **b** __u__', 'a **b** __u__ ~~s~~', ''].join('\n'));
    // The row as "its style classes|", elements as "their style classes:text", text nodes as their text (the
    // empty anchors left out).
    const styles = (el: Element) => [...el.classList].filter((c) => ['bold', 'underline', 'strike'].includes(c)).join(' ');
    const drawn = ed.rowElements().map((row) => [
      `${styles(row)}|`,
      ...[...row.childNodes]
        .map((n) => (n instanceof HTMLElement ? `${styles(n)}:${n.textContent}` : n.nodeType === Node.TEXT_NODE ? n.textContent : ''))
        .filter((piece) => piece !== ''),
    ]);
    expect(drawn).toEqual([
      ['|', 'plain words'],
      ['bold|', '# Heading **b** ', 'bold underline:__u__'],
      ['|', 'a ', 'bold:**b**', ' ', 'underline:__u__', ' ', 'strike:~~s~~'],
      ['|', '\u200b'],
    ]);
  });

  it('Enter on line 10 of 20: lines 0 to 10 keep their rows and elements, every later line moves down one row', async () => {
    const ed = await open(lines(20), { initialCursor: { line: 10, col: 4 } });
    const before = ed.rowElements();
    ed.key('Enter');
    const rows = ed.rows();
    expect(rows.slice(0, 10)).toEqual(Array.from({ length: 10 }, (_, i) => ({ row: i, text: `line ${i}` })));
    expect(ed.rowElements().slice(0, 10)).toEqual(before.slice(0, 10));
    expect(rows[10]).toEqual({ row: 10, text: 'line' });
    expect(rows[11]).toEqual({ row: 11, text: ' 10' });
    expect(rows.slice(12)).toEqual(Array.from({ length: 9 }, (_, i) => ({ row: 12 + i, text: `line ${11 + i}` })));
    expect(ed.labels().at(-1)).toEqual({ row: 20, text: '21' });
    expect(ed.canvasHeight()).toBe(21 * 20);
    expect(ed.caret()).toEqual({ row: 11, x: 0 });
  });

  it('going from 99 to 100 lines widens the gutter, moves the text area and re-wraps at the narrower width', async () => {
    // Wrap width 456 - 48 - 8 = 400 px: forty cells fill line 0 exactly; with three digits it has 390 px.
    size.width = 456;
    const ed = await open(lines(99, (i) => (i === 0 ? 'a'.repeat(40) : 'b')), { initialCursor: { line: 0, col: 40 } });
    expect([ed.gutterWidth(), ed.textLeft(), ed.canvasHeight()]).toEqual([44, 48, 99 * 20]);
    ed.key('Enter');
    expect([ed.gutterWidth(), ed.textLeft(), ed.canvasHeight()]).toEqual([54, 58, 101 * 20]);
    expect(ed.rows().slice(0, 2)).toEqual([
      { row: 0, text: 'a'.repeat(39) },
      { row: 1, text: 'a' },
    ]);
    ed.key('Backspace');
    expect([ed.gutterWidth(), ed.canvasHeight()]).toEqual([44, 99 * 20]);
  });

  it('wraps at 400 px while the viewport is not laid out, and at its width once it is', async () => {
    size.width = 0;
    const ed = await open('x'.repeat(45));
    expect(ed.rows().map((r) => r.text)).toEqual(['x'.repeat(40), 'xxxxx']);
    size.width = 800;
    window.dispatchEvent(new Event('resize'));
    flushSync();
    expect(ed.rows().map((r) => r.text)).toEqual(['x'.repeat(45)]);
  });

  it('blinks the caret full, half, none and half opacity, 250 ms each, without a restart by typing', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const ed = await open('abc');
      const opacity = () => ed.viewport.querySelector<HTMLElement>('.caret')!.style.opacity;
      const seen = [opacity()];
      for (let i = 0; i < 4; i++) {
        vi.advanceTimersByTime(250);
        flushSync();
        seen.push(opacity());
      }
      expect(seen).toEqual(['1', '0.5', '0', '0.5', '1']);
      vi.advanceTimersByTime(500);
      ed.key('x');
      flushSync();
      expect(opacity()).toBe('0');
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves a caret out of view at full opacity while the steps go on, and shows the step of the moment back in view', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const ed = await open(lines(200), { initialCursor: { line: 30, col: 0 } });
      const opacity = () => ed.viewport.querySelector<HTMLElement>('.caret')!.style.opacity;
      const scrollTo = (top: number) => {
        ed.viewport.scrollTop = top;
        ed.fire(ed.viewport, 'scroll');
      };
      // The caret's row spans 600 to 620 px; the view is 400 px high.
      const seen: [number, string][] = [];
      for (const top of [0, 200, 201, 620, 619, 2000]) {
        scrollTo(top);
        vi.advanceTimersByTime(250);
        flushSync();
        seen.push([top, opacity()]);
      }
      // Steps 1, 2, 3, 0, 1 and 2 of full, half, none and half.
      expect(seen).toEqual([
        [0, '1'],
        [200, '1'],
        [201, '0.5'],
        [620, '1'],
        [619, '0.5'],
        [2000, '1'],
      ]);
      // The caret brought into view by a key, at step 2.
      ed.key('ArrowUp');
      expect(ed.viewport.scrollTop).toBe(580);
      expect(opacity()).toBe('0');
    } finally {
      vi.useRealTimers();
    }
  });

  it('draws the caret at the end of a soft-wrapped row at the start of the next', async () => {
    size.width = 48 + 8 + 50; // five cells
    const ed = await open('abcd efgh', { initialCursor: { line: 0, col: 5 } });
    expect(ed.rows()).toEqual([
      { row: 0, text: 'abcd ' },
      { row: 1, text: 'efgh' },
    ]);
    expect(ed.caret()).toEqual({ row: 1, x: 0 });
  });

  it('re-wraps everything at a zoom', async () => {
    size.width = 48 + 8 + 100;
    const ed = await open('abcd efgh');
    expect(ed.rows().length).toBe(1);
    metrics.set({ chWidth: 20, cjkWidth: 40, rowHeight: 30 });
    flushSync();
    // Gutter 64 px, text area 156 - 68 - 8 = 80 px: four cells, so the line wraps after its space.
    expect(ed.gutterWidth()).toBe(64);
    expect(ed.canvasHeight()).toBe(2 * 30);
    expect(ed.rows().map((r) => r.text)).toEqual(['abcd ', 'efgh']);
  });
});

describe('status and selection', () => {
  it('a selection from (0, 2) to (2, 1) over abcd, ef and gh: 7 characters, 5 without white space', async () => {
    const ed = await open('abcd\nef\ngh', { initialCursor: { line: 0, col: 2 } });
    ed.key('ArrowDown', { shiftKey: true });
    ed.key('ArrowDown', { shiftKey: true });
    ed.key('ArrowLeft', { shiftKey: true });
    expect(await shownStatus()).toEqual({ line: 2, col: 1, selectionChars: 7, selectionCharsNoWs: 5 });
    expect(ed.spans()).toEqual([
      { row: 0, x0: 20, width: 30 },
      { row: 1, x0: 0, width: 30 },
      { row: 2, x0: 0, width: 10 },
    ]);
    expect(updateCursor).toHaveBeenLastCalledWith('n1', 2, 1);
  });

  it('a selection that grows along its row widens its rectangle, and one collapsed leaves none, also after typing', async () => {
    const ed = await open('abcd', { initialCursor: { line: 0, col: 1 } });
    ed.key('ArrowRight', { shiftKey: true });
    expect(ed.spans()).toEqual([{ row: 0, x0: 10, width: 10 }]);
    ed.key('ArrowRight', { shiftKey: true });
    expect(ed.spans()).toEqual([{ row: 0, x0: 10, width: 20 }]);
    ed.key('ArrowRight');
    expect(ed.spans()).toEqual([]);
    ed.key('x');
    ed.key('ArrowLeft', { shiftKey: true });
    expect(ed.spans()).toEqual([{ row: 0, x0: 30, width: 10 }]);
  });

  it('follows a burst of key presses once, in the frame that draws the keys', async () => {
    const ed = await open('abc');
    await shownStatus();
    const seen: unknown[] = [];
    const stop = editorStatus.subscribe((s) => seen.push(s));
    seen.length = 0;
    ed.key('x');
    ed.key('y');
    ed.key('ArrowLeft', { shiftKey: true });
    expect(seen).toEqual([]);
    await nextFrame();
    expect(seen).toEqual([{ line: 0, col: 1, selectionChars: 1, selectionCharsNoWs: 1 }]);
    stop();
  });

  it('is null once the editor is gone', async () => {
    const ed = await open('abc');
    expect(await shownStatus()).not.toBeNull();
    unmount(ed.component);
    mounted.splice(0);
    expect(await shownStatus()).toBeNull();
  });
});

describe('caret and scroll at creation', () => {
  it('takes the tab record place when the tab has no runtime state, and clamps a caret outside the text', async () => {
    const ed = await open('ab\ncd', { initialCursor: { line: 7, col: 3 }, initialScroll: 300 });
    expect(await shownStatus()).toMatchObject({ line: 1, col: 2 });
    expect(updateCursor).toHaveBeenCalledWith('n1', 1, 2);
    expect(ed.viewport.scrollTop).toBe(300);
    // Copy reads the text at the caret: it must not see a position that does not exist.
    ed.key('ArrowLeft', { shiftKey: true });
    expect(ed.clipboard('copy').data.getData('text/plain')).toBe('d');
  });

  it('a later editor of the tab takes the runtime state, (0, 0) and 0 included', async () => {
    vi.mocked(getTabRuntime).mockReturnValue({ cursorLine: 0, cursorCol: 0, scrollTop: 0 });
    const ed = await open(lines(100), { initialCursor: { line: 50, col: 2 }, initialScroll: 900 });
    expect(await shownStatus()).toMatchObject({ line: 0, col: 0 });
    expect(ed.viewport.scrollTop).toBe(0);
  });
});

describe('keys and text input', () => {
  it('inserts printable ASCII from the key press and other text from the text-input event, once', async () => {
    const ed = await open('');
    expect(ed.key('a').defaultPrevented).toBe(true);
    expect(ed.key('é').defaultPrevented).toBe(false);
    expect(ed.text()).toBe('a');
    const before = ed.fire(ed.input, 'beforeinput', { data: 'é', inputType: 'insertText' });
    expect(before.defaultPrevented).toBe(true);
    ed.fire(ed.input, 'beforeinput', { data: null, inputType: 'insertLineBreak' });
    ed.input.value = 'ß';
    ed.fire(ed.input, 'input');
    expect(ed.input.value).toBe('');
    expect(ed.text()).toBe('aéß');
    expect(ed.caret()).toEqual({ row: 0, x: 30 });
  });

  // Which key means what is the key table's (keyAction.test.ts); here, that the editor does what it answers.
  it('acts on the key table: a tab inserted, a save asked for, a key it does not bind left to the web view', async () => {
    const ed = await open('x');
    ed.key('Tab');
    expect(ed.text()).toBe('\tx');
    expect(ed.key('s', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(saveActive).toHaveBeenCalledTimes(1);
    expect(ed.key('y', { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(ed.text()).toBe('\tx');
  });

  it('with Caps Lock, Ctrl+Z undoes one step and Ctrl+A selects all, and the menu hears of neither press', async () => {
    const ed = await open('one');
    ed.buffer.restore({
      undoStack: [
        [{ kind: 'delete', from: { line: 0, col: 0 }, to: { line: 0, col: 1 } }],
        [{ kind: 'delete', from: { line: 0, col: 1 }, to: { line: 0, col: 2 } }],
      ],
    });
    // A press left to the web view comes back to the window, whose menu accelerator would act on it as well.
    expect(ed.key('Z', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(ed.text()).toBe('oe');
    expect(ed.key('A', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(await shownStatus()).toMatchObject({ selectionChars: 2 });
  });

  it('takes the keys typed while its note was being made as one insertion with the field’s caret, and the focus only then', async () => {
    const field = document.createElement('textarea');
    document.body.append(field);
    const detach = attachTypeAheadField(field);
    const typed = startTypeAhead('n0');
    field.value = 'ab\ncd';
    field.setSelectionRange(4, 4);
    // The note shown meanwhile leaves the focus, and the keys, to the field.
    await open('shown', { id: 'n0' });
    await new Promise((resolve) => setTimeout(resolve, 40));
    expect(document.activeElement).toBe(field);
    typed.deliver('n1');
    const ed = await open('');
    await tick();
    flushSync();
    expect([ed.text(), ed.caret(), document.activeElement === ed.input]).toEqual(['ab\ncd', { row: 1, x: 10 }, true]);
    ed.key('z', { ctrlKey: true });
    expect(ed.text()).toBe('');
    detach();
    field.remove();
  });

  it('PageDown moves 18 rows in a viewport 400 px high; Up and Down keep their x across a short line', async () => {
    const ed = await open(lines(100, (i) => (i === 21 ? '' : 'x'.repeat(30))), { initialCursor: { line: 2, col: 25 } });
    ed.key('PageDown');
    expect(await shownStatus()).toMatchObject({ line: 20, col: 25 });
    ed.key('ArrowDown');
    expect(await shownStatus()).toMatchObject({ line: 21, col: 0 });
    ed.key('ArrowDown');
    expect(await shownStatus()).toMatchObject({ line: 22, col: 25 });
    // Any other command forgets the x.
    ed.key('ArrowLeft');
    ed.key('ArrowUp');
    ed.key('ArrowUp');
    expect(await shownStatus()).toMatchObject({ line: 20, col: 24 });
    ed.key('ArrowUp', { shiftKey: true });
    expect(await shownStatus()).toMatchObject({ line: 19, col: 24, selectionChars: 31 });
  });

  it('scrolls the caret into view after an edit, once the canvas has its new height', async () => {
    const ed = await open(lines(30), { initialCursor: { line: 19, col: 7 } });
    for (let i = 0; i < 3; i++) ed.key('Enter');
    await nextFrame();
    // The caret's row 22 ends at 460 px: the view must end there.
    expect(ed.viewport.scrollTop).toBe(460 - 400);
    ed.key('ArrowUp');
    expect(ed.viewport.scrollTop).toBe(60);
    ed.key('ArrowUp', { ctrlKey: true });
    await nextFrame();
    expect(ed.viewport.scrollTop).toBe(0);
  });

  it.each<[string, { line: number; col: number }, [string, KeyboardEventInit?][], number]>([
    // Lines 90 to 99 emptied: the caret's row 90 ends at 1820 px, the text too, and the view ends there.
    ['clamps the offset to a text that shrank', { line: 90, col: 0 }, [['ArrowDown', { ctrlKey: true, shiftKey: true }], ['Backspace']], 1820 - 400],
    // Row 86 is in view at 1600 px still.
    ['keeps the offset while the caret stays in view', { line: 85, col: 7 }, [['x'], ['Enter']], 1600],
  ])('%s', async (_, initialCursor, keys, expected) => {
    const ed = await open(lines(100), { initialCursor, initialScroll: 1600 });
    expect(ed.viewport.scrollTop).toBe(1600);
    for (const [k, mods] of keys) ed.key(k, mods);
    await nextFrame();
    expect(ed.viewport.scrollTop).toBe(expected);
  });

  it('builds the rows of the view a paste scrolls to in the render of the paste', async () => {
    const ed = await open(lines(30), { initialCursor: { line: 29, col: 7 } });
    ed.clipboard('paste', { 'text/plain': `\n${lines(100, (i) => `new ${i}`)}` });
    // The caret's row 129 ends at 2600 px: rows 110 to 129 in view, built alone after a jump that far.
    expect(ed.rows()[0]).toEqual({ row: 110, text: 'new 80' });
    expect(ed.rows().at(-1)).toEqual({ row: 129, text: 'new 99' });
    await nextFrame();
    expect(ed.viewport.scrollTop).toBe(2600 - 400);
  });
});

describe('composition', () => {
  it('starting deletes the selection; the text is drawn inline and committed once; undo takes two steps back', async () => {
    const ed = await open('hello\nworld');
    ed.key('End', { shiftKey: true });
    ed.fire(ed.input, 'compositionstart');
    expect(ed.text()).toBe('\nworld');
    expect(await shownStatus()).toMatchObject({ line: 0, col: 0, selectionChars: 0 });
    ed.fire(ed.input, 'compositionupdate', { data: '하' });
    expect(ed.rows()[0].text).toBe('하');
    expect(ed.caret()).toEqual({ row: 0, x: 0 });
    expect(ed.input.style.left).toBe('20px');
    // The keys of the input method are its own.
    expect(ed.key('Backspace', { isComposing: true }).defaultPrevented).toBe(false);
    ed.fire(ed.input, 'beforeinput', { data: '한', inputType: 'insertCompositionText' });
    ed.input.value = '한';
    ed.fire(ed.input, 'input');
    ed.fire(ed.input, 'compositionend', { data: '한' });
    expect(ed.text()).toBe('한\nworld');
    expect(ed.input.value).toBe('');
    expect(ed.rows()[0].text).toBe('한');
    ed.key('z', { ctrlKey: true });
    expect(ed.text()).toBe('\nworld');
    ed.key('z', { ctrlKey: true });
    expect(ed.text()).toBe('hello\nworld');
  });

  it('WebKit order: a commit inserted after compositionend goes in once', async () => {
    const ed = await open('');
    ed.fire(ed.input, 'compositionstart');
    ed.input.value = '한';
    ed.fire(ed.input, 'compositionupdate', { data: '한' });
    ed.fire(ed.input, 'compositionend', { data: '한' });
    const commit = ed.fire(ed.input, 'beforeinput', { data: '한', inputType: 'insertFromComposition' });
    expect(commit.defaultPrevented).toBe(true);
    // Where the platform does not let the page cancel it, the text lands in the text area: it is dropped.
    ed.input.value = '한';
    ed.fire(ed.input, 'input', { data: '한', inputType: 'insertFromComposition' });
    expect(ed.input.value).toBe('');
    expect(ed.text()).toBe('한');
  });

  type Ed = Awaited<ReturnType<typeof open>>;
  const composeSyllable = (ed: Ed) => {
    ed.fire(ed.input, 'compositionstart');
    ed.fire(ed.input, 'compositionupdate', { data: '국' });
    ed.fire(ed.input, 'compositionend', { data: '국' });
  };
  it.each<[string, (ed: Ed) => void, string]>([
    ['the Tab is not sent again', () => {}, '한\t'],
    ['the platform sends the Tab again', (ed) => ed.key('Tab'), '한\t'],
    // Before the next frame (a loaded machine, a fast typist), what comes next still goes after the tab.
    ['the next syllable is composed before the next frame', composeSyllable, '한\t국'],
    ['a letter is typed before the next frame', (ed) => ed.key('a'), '한\ta'],
    ['a caret move before the next frame', (ed) => ed.key('ArrowLeft'), '한\t'],
  ])('a Tab pressed during a composition lands once, after the syllable: %s', async (_name, next, text) => {
    const ed = await open('');
    ed.fire(ed.input, 'compositionstart');
    ed.fire(ed.input, 'compositionupdate', { data: '한' });
    // The press must not move the focus out of the editor in the middle of the composition.
    expect(ed.key('Tab', { isComposing: true }).defaultPrevented).toBe(true);
    ed.fire(ed.input, 'compositionend', { data: '한' });
    next(ed);
    await nextFrame();
    await nextFrame();
    expect(ed.text()).toBe(text);
  });

  describe('a burst typed through an input method is undone as one step, as typed letters are', () => {
    // The clock alone is faked; the page's autosave, which reads the history 200 ms after each change, is
    // played by the test at its times.
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(1_000_000);
    });
    afterEach(() => vi.useRealTimers());

    function clockWithAutosave(ed: Ed): (ms: number) => void {
      let saveAt: number | null = null;
      ed.buffer.subscribe((change) => {
        if (change.kind === 'replace') saveAt = Date.now() + 200;
      });
      return (ms) => {
        const to = Date.now() + ms;
        if (saveAt !== null && saveAt <= to) {
          vi.setSystemTime(saveAt);
          ed.buffer.serialize();
          saveAt = null;
        }
        vi.setSystemTime(to);
      };
    }

    // One key of 2-set Hangul as WebKitGTK passes it on from IBus, recorded in the real program: the input
    // method takes the key. A key that starts a syllable commits the one before: the composed text is taken
    // out and the composition ends, the key is sent again, the committed text is offered as an insertion from
    // the composition and a second compositionend carries it; then the key is sent once more, and the new
    // syllable's composition shows.
    function hangulKey(ed: Ed, step: { commit?: string; compose?: string; composing: boolean }): void {
      const imeKey = (isComposing: boolean) => ed.key('Unidentified', { keyCode: 229, isComposing });
      imeKey(step.composing);
      if (step.commit) {
        ed.fire(ed.input, 'beforeinput', { inputType: 'deleteCompositionText', isComposing: true, data: null });
        ed.input.value = '';
        ed.fire(ed.input, 'input', { inputType: 'deleteCompositionText', isComposing: true, data: null });
        ed.fire(ed.input, 'compositionend', { data: '' });
        imeKey(false);
        const offered = ed.fire(ed.input, 'beforeinput', { inputType: 'insertFromComposition', isComposing: true, data: step.commit });
        if (!offered.defaultPrevented) {
          ed.input.value = step.commit;
          ed.fire(ed.input, 'input', { inputType: 'insertFromComposition', isComposing: true, data: step.commit });
        }
        ed.fire(ed.input, 'compositionend', { data: step.commit });
      }
      if (step.compose === undefined) return;
      if (step.commit) imeKey(false);
      if (step.commit || !step.composing) ed.fire(ed.input, 'compositionstart');
      ed.fire(ed.input, 'compositionupdate', { data: step.compose });
      ed.fire(ed.input, 'beforeinput', { inputType: 'insertCompositionText', isComposing: true, data: step.compose });
      ed.input.value = step.compose;
      ed.fire(ed.input, 'input', { inputType: 'insertCompositionText', isComposing: true, data: step.compose });
    }

    /** '한국어 ' key by key: ㅎㅏㄴ ㄱㅜㄱ ㅇㅓ, then Space, which commits the last syllable and is sent on after it. */
    function typeKorean(ed: Ed, tick: (ms: number) => void, gapMs: number, pauses: Record<number, number>): void {
      const steps = [
        { compose: 'ㅎ', composing: false },
        { compose: '하', composing: true },
        { compose: '한', composing: true },
        { commit: '한', compose: 'ㄱ', composing: true },
        { compose: '구', composing: true },
        { compose: '국', composing: true },
        { commit: '국', compose: 'ㅇ', composing: true },
        { compose: '어', composing: true },
        { commit: '어', composing: true },
      ];
      steps.forEach((step, k) => {
        tick(k === 0 ? 0 : gapMs + (pauses[k] ?? 0));
        hangulKey(ed, step);
      });
      ed.key(' ');
    }

    function typeLetters(ed: Ed, tick: (ms: number) => void, gapMs: number): void {
      for (const k of 'abc ') {
        tick(gapMs);
        ed.key(k);
      }
    }

    it.each<[string, (ed: Ed, tick: (ms: number) => void) => void, string, string[]]>([
      ['letters, keys 100 ms apart', (ed, tick) => typeLetters(ed, tick, 100), 'abc ', ['']],
      ['Hangul, keys 100 ms apart', (ed, tick) => typeKorean(ed, tick, 100, {}), '한국어 ', ['']],
      ['Hangul, keys 180 ms apart', (ed, tick) => typeKorean(ed, tick, 180, {}), '한국어 ', ['']],
      // The syllable being composed at the pause was typed before it.
      ['Hangul with a pause of 700 ms before the third syllable', (ed, tick) => typeKorean(ed, tick, 100, { 6: 700 }), '한국어 ', ['한국', '']],
    ])('%s', async (_name, type, typed, undone) => {
      const ed = await open('');
      const tick = clockWithAutosave(ed);
      type(ed, tick);
      tick(1000);
      expect(ed.text()).toBe(typed);
      const steps = undone.map(() => (ed.key('z', { ctrlKey: true }), ed.text()));
      expect(steps).toEqual(undone);
    });
  });

  it('at the end of a soft-wrapped row the composition is drawn once, on the next row', async () => {
    size.width = 48 + 8 + 50;
    const ed = await open('abcd efgh', { initialCursor: { line: 0, col: 5 } });
    ed.fire(ed.input, 'compositionstart');
    ed.fire(ed.input, 'compositionupdate', { data: '가' });
    expect(ed.rows()).toEqual([
      { row: 0, text: 'abcd ' },
      { row: 1, text: '가efgh' },
    ]);
  });
});

describe('clipboard', () => {
  it('copy and cut put the selection on the clipboard as plain text; an empty selection leaves it alone', async () => {
    const ed = await open('one two\nthree');
    const empty = ed.clipboard('copy');
    expect(empty.event.defaultPrevented).toBe(false);
    expect(ed.clipboard('cut').event.defaultPrevented).toBe(false);
    expect(ed.fire(ed.input, 'beforecopy').defaultPrevented).toBe(false);
    ed.key('ArrowRight', { altKey: true, shiftKey: true });
    ed.key('ArrowDown', { shiftKey: true });
    expect(ed.fire(ed.input, 'beforecopy').defaultPrevented).toBe(true);
    const copy = ed.clipboard('copy');
    expect(copy.event.defaultPrevented).toBe(true);
    expect(copy.data.getData('text/plain')).toBe('one two\nthr');
    expect(ed.text()).toBe('one two\nthree');
    expect(ed.clipboard('cut').data.getData('text/plain')).toBe('one two\nthr');
    expect(ed.text()).toBe('ee');
    expect(await shownStatus()).toMatchObject({ line: 0, col: 0 });
  });

  it('paste inserts the plain text unchanged, once, in place of the selection', async () => {
    const ed = await open('abc');
    ed.key('ArrowRight', { shiftKey: true });
    const paste = ed.clipboard('paste', { 'text/plain': 'x\r\ny', 'text/html': '<b>z</b>' });
    expect(paste.event.defaultPrevented).toBe(true);
    expect(ed.text()).toBe('x\r\nybc');
    expect(ed.clipboard('paste', { 'text/html': '<b>z</b>' }).event.defaultPrevented).toBe(false);
    expect(ed.text()).toBe('x\r\nybc');
  });
});

describe('mouse', () => {
  it('a press puts the caret, a drag moves the head, Shift+click extends from the anchor', async () => {
    const ed = await open('hello world\nsecond line');
    const down = ed.mouse(ed.rowElements()[0], 'mousedown', ...ed.point(2, 0));
    expect(down.defaultPrevented).toBe(true);
    expect(await shownStatus()).toMatchObject({ line: 0, col: 2, selectionChars: 0 });
    ed.mouse(window as unknown as Element, 'mousemove', ...ed.point(3, 1));
    expect(await shownStatus()).toMatchObject({ line: 1, col: 3, selectionChars: 13 });
    ed.mouse(window as unknown as Element, 'mouseup', 0, 0);
    ed.mouse(window as unknown as Element, 'mousemove', ...ed.point(5, 1));
    expect(await shownStatus()).toMatchObject({ line: 1, col: 3 });
    ed.mouse(ed.rowElements()[1], 'mousedown', ...ed.point(6, 1), { shiftKey: true });
    expect(await shownStatus()).toMatchObject({ line: 1, col: 6, selectionChars: 16 });
    expect(updateCursor).toHaveBeenLastCalledWith('n1', 1, 6);
  });

  it('a press on the scroll bar leaves the caret', async () => {
    const ed = await open('hello', { initialCursor: { line: 0, col: 3 } });
    ed.mouse(ed.viewport, 'mousedown', 795, 5);
    expect(await shownStatus()).toMatchObject({ col: 3 });
  });

  it('a double-click selects the word under the pointer, and nothing on an empty line', async () => {
    const ed = await open('one two\n\nthree');
    ed.mouse(ed.rowElements()[0], 'dblclick', ...ed.point(5, 0));
    expect(await shownStatus()).toMatchObject({ line: 0, col: 7, selectionChars: 3 });
    ed.mouse(ed.rowElements()[1], 'dblclick', ...ed.point(0, 1));
    expect(await shownStatus()).toMatchObject({ line: 0, col: 7, selectionChars: 3 });
  });

  it('a gutter double-click selects the line with its break, the last line without; copy takes it', async () => {
    const ed = await open('one\ntwo\n');
    ed.mouse(ed.rowElements()[1], 'dblclick', 10, 25);
    expect(ed.clipboard('copy').data.getData('text/plain')).toBe('two\n');
    ed.mouse(ed.rowElements()[0], 'dblclick', 10, 5);
    expect(ed.clipboard('copy').data.getData('text/plain')).toBe('one\n');
    ed.mouse(ed.rowElements()[2], 'dblclick', 10, 45);
    // The last line is empty: only its ribbon shows, and there is nothing to copy.
    expect(ed.clipboard('copy').event.defaultPrevented).toBe(false);
    const last = await open('one\ntwo');
    last.mouse(last.rowElements()[1], 'dblclick', 10, 25);
    expect(last.clipboard('copy').data.getData('text/plain')).toBe('two');
  });
});

describe('menu actions', () => {
  it('an action fired before the editor appeared is not replayed; each later one runs once', async () => {
    fireMenuAction('edit:select-all');
    const ed = await open('abc');
    expect(await shownStatus()).toMatchObject({ selectionChars: 0 });
    ed.key('d');
    ed.key('e');
    fireMenuAction('edit:undo');
    flushSync();
    expect(ed.text()).toBe('abc');
    // The same event again (a late delivery) is not run twice.
    menuAction.set(get(menuAction));
    fireMenuAction('edit:redo');
    flushSync();
    expect(ed.text()).toBe('deabc');
    fireMenuAction('edit:select-all');
    expect(await shownStatus()).toMatchObject({ selectionChars: 5 });
    fireMenuAction('file:save');
    expect(saveActive).toHaveBeenCalledTimes(1);
  });

  it('Select All selects the text of another focused field instead of the note', async () => {
    await open('abc');
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.value = 'query';
    field.focus();
    const select = vi.spyOn(field, 'select');
    fireMenuAction('edit:select-all');
    expect(select).toHaveBeenCalled();
    expect(await shownStatus()).toMatchObject({ selectionChars: 0 });
    field.remove();
  });
});

describe('a buffer that takes no edits', () => {
  type Ed = Awaited<ReturnType<typeof open>>;
  const ctrl = { ctrlKey: true };
  // "one two" with "one" selected, something to undo and something to redo.
  async function frozen(): Promise<Ed> {
    const ed = await open('one two');
    ed.buffer.restore({
      undoStack: [[{ kind: 'delete', from: { line: 0, col: 0 }, to: { line: 0, col: 1 } }]],
      redoStack: [[{ kind: 'insert', at: { line: 0, col: 0 }, text: 'r' }]],
    });
    for (let i = 0; i < 3; i++) ed.key('ArrowRight', { shiftKey: true });
    ed.buffer.editable = false;
    return ed;
  }

  it.each<[string, (ed: Ed) => void]>([
    ['a letter, Tab, Enter, Backspace and Delete', (ed) => ['a', 'Tab', 'Enter', 'Backspace', 'Delete'].forEach((k) => ed.key(k))],
    [
      'text input, and text dropped into the text area',
      (ed) => {
        ed.fire(ed.input, 'beforeinput', { data: 'é', inputType: 'insertText' });
        ed.input.value = 'ß';
        ed.fire(ed.input, 'input', { inputType: 'insertFromDrop' });
      },
    ],
    [
      'paste and cut',
      (ed) => {
        ed.clipboard('paste', { 'text/plain': 'x' });
        expect(ed.clipboard('cut').event.defaultPrevented).toBe(false);
      },
    ],
    [
      'undo and redo, by key and by menu',
      (ed) => {
        ed.key('z', ctrl);
        ed.key('Z', { ...ctrl, shiftKey: true });
        fireMenuAction('edit:undo');
        fireMenuAction('edit:redo');
        flushSync();
      },
    ],
    [
      'a composition',
      (ed) => {
        ed.fire(ed.input, 'compositionstart');
        ed.fire(ed.input, 'compositionupdate', { data: '한' });
        ed.fire(ed.input, 'compositionend', { data: '한' });
      },
    ],
  ])('%s leave the text as it is, which stays selectable and copyable', async (_, act) => {
    const ed = await frozen();
    act(ed);
    await nextFrame();
    expect(ed.text()).toBe('one two');
    expect(ed.clipboard('copy').data.getData('text/plain')).toBe('one');
    ed.key('End', { shiftKey: true });
    expect(ed.clipboard('copy').data.getData('text/plain')).toBe('one two');
    ed.buffer.editable = true;
    ed.key('z', ctrl);
    expect(ed.text()).toBe('ne two');
  });

  it('leaves the keys typed while its note was being made on screen', async () => {
    const field = document.createElement('textarea');
    document.body.append(field);
    const detach = attachTypeAheadField(field);
    const typed = startTypeAhead(null);
    field.value = 'typed';
    const ed = await open('', { id: 'n1' });
    ed.buffer.editable = false;
    typed.deliver('n1');
    flushSync();
    expect([ed.text(), get(keptTyping)]).toEqual(['', 'typed']);
    keptTyping.set('');
    detach();
    field.remove();
  });
});
