// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The module keeps its field and captures for the page's life: each test loads it afresh.
async function load() {
  vi.resetModules();
  const mod = await import('./typeAhead');
  const { get } = await import('../stores/observable');
  const field = document.createElement('textarea');
  document.body.append(field);
  const detach = mod.attachTypeAheadField(field);
  /** Types into the field as the web view does: at its caret. */
  const type = (text: string) => field.setRangeText(text, field.selectionStart, field.selectionEnd, 'end');
  /** What each note's editor took, in order. */
  const took: Record<string, string[]> = {};
  const follow = (id: string) => mod.followTypeAhead(id, ({ text }) => (took[id] ??= []).push(text));
  return { ...mod, field, detach, type, took, follow, kept: () => get(mod.keptTyping) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('keys typed while a note is made', () => {
  it('go to the new note, not to the one shown, and the field is empty again', async () => {
    const t = await load();
    t.follow('old');
    const typed = t.startTypeAhead('old');
    expect(document.activeElement).toBe(t.field);
    t.type('Pears\nand plums');
    expect(t.typeAheadActive()).toBe(true);
    typed.deliver('new');
    expect(t.typeAheadActive()).toBe(false);
    // The new note's editor mounts after its tab shows, and takes them then.
    let got: unknown = null;
    t.followTypeAhead('new', (x) => (got = x));
    expect(got).toEqual({ text: 'Pears\nand plums', caret: 15 });
    expect(t.took.old).toBeUndefined();
    expect(t.field.value).toBe('');
  });

  it('split at a second press: the keys before it are the first note’s, the ones after it the second’s', async () => {
    const t = await load();
    const first = t.startTypeAhead('old');
    t.type('one');
    const second = t.startTypeAhead('old');
    t.type('two');
    // An editor mounted meanwhile (the first note) waits too; the first note's keys reach it all the same.
    t.follow('n1');
    first.deliver('n1');
    expect(t.typeAheadActive()).toBe(true);
    t.type(' more');
    second.deliver('n2');
    t.follow('n2');
    expect(t.took).toEqual({ n1: ['one'], n2: ['two more'] });
  });

  it('wait for a composition under way, so that the syllable being composed is not cut', async () => {
    const t = await load();
    const typed = t.startTypeAhead('old');
    t.follow('new');
    t.type('memo ');
    t.field.dispatchEvent(new CompositionEvent('compositionstart'));
    t.type('하');
    typed.deliver('new');
    expect(t.took.new).toBeUndefined();
    expect(t.typeAheadActive()).toBe(true);
    t.field.dispatchEvent(new CompositionEvent('compositionend', { data: '한' }));
    // WebKit puts the committed text in after the end of the composition.
    t.field.value = 'memo 한';
    vi.runAllTimers();
    expect(t.took.new).toEqual(['memo 한']);
  });

  it.each<[string, KeyboardEventInit]>([
    ['Tab', { key: 'Tab', code: 'Tab' }],
    // As WebKitGTK reports it: the key "Unidentified", only the code says Tab.
    ['Shift+Tab', { key: 'Unidentified', code: 'Tab', shiftKey: true }],
  ])('keep a %s as a character instead of moving the focus', async (_name, init) => {
    const t = await load();
    t.startTypeAhead(null);
    t.type('a');
    const tab = new KeyboardEvent('keydown', { ...init, cancelable: true });
    t.field.dispatchEvent(tab);
    expect([tab.defaultPrevented, t.field.value]).toEqual([true, 'a\t']);
  });
});

describe('a note that was not made', () => {
  it.each([
    // previous note, still open, typed: where it went, what that note's editor took, what is kept on screen
    ['old', true, 'lost?', { to: 'note', id: 'old' }, ['lost?'], ''],
    ['old', true, '', { to: 'nothing' }, [''], ''],
    ['old', false, 'lost?', { to: 'screen' }, undefined, 'lost?'],
    [null, false, 'lost?', { to: 'screen' }, undefined, 'lost?'],
    [null, false, '', { to: 'nothing' }, undefined, ''],
  ] as const)('previous %s open %s typed %j: %j', async (previous, open, text, where, took, kept) => {
    const t = await load();
    t.follow('old');
    const typed = t.startTypeAhead(previous);
    t.type(text);
    expect(typed.giveBack(() => open)).toEqual(where);
    expect([t.took.old, t.kept(), t.typeAheadActive(), t.field.value]).toEqual([took, kept, false, '']);
  });

  it('gives back only its own keys; a note made later still gets its own, and a made note gives nothing back', async () => {
    const t = await load();
    t.follow('old');
    const failing = t.startTypeAhead('old');
    t.type('first');
    const made = t.startTypeAhead('old');
    t.type('second');
    expect(failing.giveBack(() => true)).toEqual({ to: 'note', id: 'old' });
    expect(t.typeAheadActive()).toBe(true);
    made.deliver('new');
    expect(made.giveBack(() => true)).toEqual({ to: 'nothing' });
    t.follow('new');
    expect(t.took).toEqual({ old: ['first'], new: ['second'] });
  });

  it('keeps the texts of several on screen, one under the other', async () => {
    const t = await load();
    for (const text of ['one', 'two']) {
      const typed = t.startTypeAhead(null);
      t.type(text);
      typed.giveBack(() => false);
    }
    expect(t.kept()).toBe('one\ntwo');
  });
});
