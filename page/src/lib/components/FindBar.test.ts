// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BufferChange, Pos } from '../editor/buffer/Buffer';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import type { FindHost, FindMatch } from '../editor/find';
import type { Selection } from '../editor/selection';
import FindBar from './FindBar.svelte';

type Bar = {
  openFind(withReplace: boolean): Promise<void>;
  isOpen(): boolean;
  onBufferChange(change: BufferChange): void;
};

let cleanup: (() => void)[] = [];
afterEach(() => {
  cleanup.forEach((f) => f());
  cleanup = [];
  document.body.innerHTML = '';
});

/** A stand-in for the editor: its buffer, one selection, and the hits it was last asked to draw. */
function setup(text: string, caret: Pos = { line: 0, col: 0 }) {
  const buffer = RopeBuffer.fromString(text);
  let sel: Selection = { anchor: caret, head: caret };
  const drawn = { matches: [] as readonly FindMatch[], active: -1 };
  const calls: string[] = [];
  const host: FindHost = {
    buffer,
    selection: () => sel,
    select: (anchor, head) => (sel = { anchor, head }),
    placeCaret: (p) => (sel = { anchor: p, head: p }),
    scrollCaretIntoView: () => calls.push('scroll'),
    focusEditor: () => calls.push('focus editor'),
    showMatches: (matches, active) => {
      // As plain records, to compare with lists of them.
      drawn.matches = matches.map(({ line, startCol, endCol }) => ({ line, startCol, endCol }));
      drawn.active = active;
    },
  };
  const target = document.body.appendChild(document.createElement('div'));
  const bar = mount(FindBar, { target, props: { host } }) as unknown as Bar;
  const stop = buffer.subscribe((change) => bar.onBufferChange(change));
  cleanup.push(stop, () => unmount(bar as never));

  const $ = (selector: string) => target.querySelector(selector) as HTMLElement | null;
  const field = () => $('input[aria-label="Find"]') as HTMLInputElement;
  const replaceField = () => $('input[aria-label="Replace"]') as HTMLInputElement;
  return {
    buffer,
    bar,
    calls,
    drawn,
    $,
    field,
    replaceField,
    get sel() {
      return sel;
    },
    set sel(s: Selection) {
      sel = s;
    },
    /** The selected text, or "|col" for a caret. */
    selected() {
      const { anchor, head } = sel;
      if (anchor.line === head.line && anchor.col === head.col) return `|${head.line}:${head.col}`;
      return `${anchor.line}:${anchor.col}-${head.line}:${head.col}`;
    },
    count: () => $('.count')!.textContent,
    async open(withReplace = false) {
      await bar.openFind(withReplace);
      flushSync();
    },
    typeQuery(value: string, into = field()) {
      into.value = value;
      into.dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
    },
    key(key: string, into: HTMLElement = field(), shiftKey = false, more: KeyboardEventInit = {}) {
      const e = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true, ...more });
      into.dispatchEvent(e);
      flushSync();
      return e;
    },
    click(label: string) {
      ($(`button[aria-label="${label}"]`) ?? $(`button[title="${label}"]`))!.click();
      flushSync();
    },
    /** The editor's typing: the edit first, the caret it leaves stored after the edit's notices. */
    async typeInEditor(text: string) {
      const at = sel.head;
      buffer.applyEdit({ kind: 'insert', at, text });
      sel = { anchor: { line: at.line, col: at.col + text.length }, head: { line: at.line, col: at.col + text.length } };
      await Promise.resolve();
      flushSync();
    },
  };
}

describe('find bar', () => {
  it("counts 'foo' in 'Foo foo' with and without case, and says when nothing matches", async () => {
    const t = setup('Foo foo');
    await t.open();
    expect(t.$('[role="dialog"]')!.getAttribute('aria-label')).toBe('Find and replace');
    expect(t.count()).toBe('\u00a0');
    t.typeQuery('foo');
    expect(t.count()).toBe('1 / 2');
    t.click('Match case');
    expect(t.count()).toBe('1 / 1');
    expect(t.$('button[aria-label="Match case"]')!.getAttribute('aria-pressed')).toBe('true');
    t.typeQuery('bar');
    expect(t.count()).toBe('No matches');
    expect((t.$('button[aria-label="Next match"]') as HTMLButtonElement).disabled).toBe(true);
  });

  it('previews the first hit of a pasted query and steps one hit per Enter, round the list', async () => {
    const t = setup('foo x foo y foo');
    await t.open();
    t.typeQuery('foo');
    expect(t.selected()).toBe('0:0-0:3');
    const steps = [];
    for (let i = 0; i < 3; i++) {
      expect(t.key('Enter').defaultPrevented).toBe(true);
      steps.push(t.selected());
    }
    expect(steps).toEqual(['0:6-0:9', '0:12-0:15', '0:0-0:3']);
    t.key('Enter', t.field(), true);
    expect(t.selected()).toBe('0:12-0:15');
    expect(t.count()).toBe('3 / 3');
  });

  it("moves the preview on while 'foo' is typed letter by letter", async () => {
    const t = setup('foo x foo y foo');
    await t.open();
    const seen = ['f', 'fo', 'foo'].map((q) => {
      t.typeQuery(q);
      return t.selected();
    });
    expect(seen).toEqual(['0:0-0:1', '0:6-0:8', '0:12-0:15']);
  });

  describe('a query typed through an input method', () => {
    // Events on the find field as WebKitGTK passes them on from IBus (2-set Hangul), recorded in the real
    // program: a text sets the field and sends an input event. At a commit the composed text is taken out,
    // the composition ends, and the committed text comes in after a few tens of milliseconds.
    type Step = ['start'] | ['end', string] | ['input', string, string] | ['wait', number];
    async function play(t: ReturnType<typeof setup>, steps: Step[]): Promise<void> {
      const field = t.field();
      for (const step of steps) {
        if (step[0] === 'start') field.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
        else if (step[0] === 'end') field.dispatchEvent(new CompositionEvent('compositionend', { data: step[1] }));
        else if (step[0] === 'wait') await vi.advanceTimersByTimeAsync(step[1]);
        else {
          field.value = step[2];
          field.dispatchEvent(new InputEvent('input', { inputType: step[1], isComposing: true, bubbles: true }));
        }
        flushSync();
      }
    }
    const typing = (...texts: string[]): Step[] => texts.map((text) => ['input', 'insertCompositionText', text]);
    /** The commit of `text` composed after `base`, the refill coming `ms` after the composition's end. */
    const commit = (base: string, text: string, ms = 40): Step[] => [
      ['input', 'deleteCompositionText', base],
      ['end', ''],
      ['wait', ms],
      ['input', 'insertFromComposition', base + text],
      ['end', text],
    ];

    beforeEach(() => {
      vi.useFakeTimers();
    });
    afterEach(() => vi.useRealTimers());

    it.each<[string, Step[], string, string, number]>([
      ['a syllable committed', [['start'], ...typing('ㅎ', '하', '한'), ...commit('', '한')], '1 / 4', '0:0-0:1', 4],
      ['a syllable committed on a loaded machine', [['start'], ...typing('ㅎ', '하', '한'), ...commit('', '한', 200)], '1 / 4', '0:0-0:1', 4],
      // The second syllable's commit takes the field back to the first for that while.
      [
        'a second syllable committed',
        [['start'], ...typing('ㅎ', '하', '한'), ...commit('', '한'), ['start'], ...typing('한ㄱ', '한구', '한국'), ...commit('한', '국')],
        '2 / 4',
        '0:3-0:5',
        4,
      ],
      // Given up, the composition ends with nothing put in; the query settles a moment later.
      [
        'a composition given up',
        [['start'], ...typing('ㅎ', '하', '한'), ...commit('', '한'), ['start'], ...typing('한ㄱ'), ['input', 'deleteCompositionText', '한'], ['end', ''], ['wait', 300]],
        '2 / 4',
        '0:3-0:4',
        4,
      ],
      ['the only composition given up', [['start'], ...typing('ㅎ'), ['input', 'deleteCompositionText', ''], ['end', ''], ['wait', 300]], '\u00a0', '|0:0', 0],
    ])('%s', async (_name, steps, count, selected, hits) => {
      const t = setup('한국 한국 한국 한국');
      await t.open();
      await play(t, steps);
      expect([t.count(), t.selected(), t.drawn.matches.length]).toEqual([count, selected, hits]);
    });

    it('Enter after the commit steps to the next hit, one hit on', async () => {
      const t = setup('한 한 한 ');
      await t.open();
      await play(t, [['start'], ...typing('ㅎ', '하', '한'), ...commit('', '한')]);
      expect(t.count()).toBe('1 / 3');
      t.key('Enter');
      expect([t.count(), t.selected()]).toEqual(['2 / 3', '0:2-0:3']);
    });
  });

  it('follows typing in the editor without selecting a hit', async () => {
    const t = setup('foo\nbar foo', { line: 1, col: 0 });
    await t.open();
    t.typeQuery('foo');
    expect(t.selected()).toBe('1:4-1:7');
    t.sel = { anchor: { line: 0, col: 3 }, head: { line: 0, col: 3 } };
    await t.typeInEditor(' foo');
    expect(t.selected()).toBe('|0:7');
    expect(t.drawn.matches).toEqual([
      { line: 0, startCol: 0, endCol: 3 },
      { line: 0, startCol: 4, endCol: 7 },
      { line: 1, startCol: 4, endCol: 7 },
    ]);
    // Chosen from the caret the typing left, which the editor stores after the notice.
    expect(t.drawn.active).toBe(2);
    expect(t.count()).toBe('3 / 3');
    const back = t.buffer.undo()!;
    t.sel = { anchor: back, head: back };
    await Promise.resolve();
    flushSync();
    expect(t.drawn.matches).toHaveLength(2);
    expect(t.count()).toBe('2 / 2');
  });

  it('seeds the query from a one-line selection and previews the next occurrence', async () => {
    const t = setup('a word and a word');
    t.sel = { anchor: { line: 0, col: 2 }, head: { line: 0, col: 6 } };
    await t.open();
    expect(t.field().value).toBe('word');
    expect(t.selected()).toBe('0:13-0:17');
    expect(document.activeElement).toBe(t.field());

    const only = setup('one word');
    only.sel = { anchor: { line: 0, col: 4 }, head: { line: 0, col: 8 } };
    await only.open();
    expect(only.selected()).toBe('0:4-0:8');

    const across = setup('ab\ncd');
    across.sel = { anchor: { line: 0, col: 1 }, head: { line: 1, col: 1 } };
    await across.open();
    expect(across.field().value).toBe('');
    expect(across.selected()).toBe('0:1-1:1');
  });

  it('closes on Escape, gives the focus back to the editor and keeps the query for the next opening', async () => {
    const t = setup('foo foo');
    await t.open(true);
    t.typeQuery('foo');
    t.typeQuery('x', t.replaceField());
    expect(t.key('Escape', t.replaceField()).defaultPrevented).toBe(true);
    expect(t.$('[role="dialog"]')).toBeNull();
    expect(t.bar.isOpen()).toBe(false);
    expect(t.drawn).toEqual({ matches: [], active: -1 });
    expect(t.calls).toContain('focus editor');
    expect(t.selected()).toBe('0:0-0:3'); // the selection stays as the preview left it

    t.sel = { anchor: { line: 0, col: 7 }, head: { line: 0, col: 7 } };
    await t.open();
    expect(t.field().value).toBe('foo');
    expect(t.replaceField()).toBeNull(); // the replace row is hidden by closing
    expect(t.count()).toBe('1 / 2');
  });

  it.each(['Next match', 'Previous match', 'Match case', 'Toggle replace', 'Replace all'])(
    'closes on Escape with the focus on the button %s after a click on it, as from the field',
    async (label) => {
      const t = setup('foo foo');
      await t.open(true);
      t.typeQuery('foo');
      t.typeQuery('x', t.replaceField());
      const button = t.$(`button[aria-label="${label}"]`) ?? t.$(`button[title="${label}"]`)!;
      // WebKitGTK leaves the focus on a clicked button.
      button.focus();
      t.click(label);
      expect(t.bar.isOpen()).toBe(true);
      // An Escape that cancels an input method's composition in a field is the input method's.
      expect(t.key('Escape', t.field(), false, { isComposing: true }).defaultPrevented).toBe(false);
      expect(t.bar.isOpen()).toBe(true);
      expect(t.key('Escape', button).defaultPrevented).toBe(true);
      expect([t.bar.isOpen(), t.$('[role="dialog"]'), t.calls.at(-1)]).toEqual([false, null, 'focus editor']);
    },
  );

  it('takes the find key again on an open bar without reading the text anew, the active hit chosen from the caret', async () => {
    const t = setup('foo\nbar foo\nfoo');
    await t.open();
    t.typeQuery('foo');
    await t.typeInEditor('x');
    t.sel = { anchor: { line: 1, col: 5 }, head: { line: 1, col: 5 } };
    let reads = 0;
    const getLine = t.buffer.getLine.bind(t.buffer);
    t.buffer.getLine = (i: number) => (reads++, getLine(i));
    await t.open();
    expect(reads).toBe(0);
    expect(t.drawn.matches).toEqual([
      { line: 0, startCol: 0, endCol: 3 },
      { line: 1, startCol: 4, endCol: 7 },
      { line: 2, startCol: 0, endCol: 3 },
    ]);
    expect(t.count()).toBe('3 / 3');
    expect(document.activeElement).toBe(t.field());
  });

  it("replaces the active 'cat' by 'dog', then the next on Enter in the replace field", async () => {
    const t = setup('cat cat');
    await t.open(true);
    t.typeQuery('cat');
    t.typeQuery('dog', t.replaceField());
    t.click('Replace');
    expect(t.buffer.toString()).toBe('dog cat');
    expect(t.selected()).toBe('|0:3');
    expect(t.count()).toBe('1 / 1');
    expect(t.drawn.matches[t.drawn.active]).toEqual({ line: 0, startCol: 4, endCol: 7 });
    t.key('Enter', t.replaceField(), true);
    expect(t.buffer.toString()).toBe('dog dog');
    expect(t.count()).toBe('No matches');
  });

  it("replaces all 'a' by 'bb' with the caret after the first replacement", async () => {
    const t = setup('a a\na');
    await t.open(true);
    t.typeQuery('a');
    expect(t.count()).toBe('1 / 3');
    t.typeQuery('bb', t.replaceField());
    t.click('Replace all');
    expect(t.buffer.toString()).toBe('bb bb\nbb');
    expect(t.selected()).toBe('|0:2');
    expect(t.count()).toBe('No matches');
    t.typeQuery('b');
    expect(t.count()).toBe('3 / 6'); // the first 'b' at or after the caret
  });

  it('replaces nothing while the buffer takes no edits, and again once it does', async () => {
    const t = setup('cat cat');
    await t.open(true);
    t.typeQuery('cat');
    t.typeQuery('dog', t.replaceField());
    t.buffer.editable = false;
    t.click('Replace');
    t.key('Enter', t.replaceField(), true);
    t.click('Replace all');
    expect([t.buffer.toString(), t.selected(), t.count()]).toEqual(['cat cat', '0:0-0:3', '1 / 2']);
    t.buffer.editable = true;
    t.click('Replace all');
    expect(t.buffer.toString()).toBe('dog dog');
  });
});
