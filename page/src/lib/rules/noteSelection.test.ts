import { describe, expect, it } from 'vitest';
import type { Group } from './dateGrouping';
import { type NoteSelection, clickSelection, contextSelection, deleteLabel, visibleIds } from './noteSelection';

const group = (key: string, ids: string[]): Group => ({
  key,
  label: key,
  count: ids.length,
  entries: ids.map((id) => ({ id, title: id, createdMs: 0, mtimeMs: 0, size: 0 })),
});

// Today: a, b; yesterday: c, d, e.
const groups = [group('today', ['a', 'b']), group('yesterday', ['c', 'd', 'e'])];
const all = visibleIds(groups, new Set());

const plain = { shift: false, mod: false };
const shift = { shift: true, mod: false };

// A click is the row id, after "shift " and/or "mod " when those are held.
function clicks(steps: string[]) {
  let state: NoteSelection = { selected: new Set(), anchor: null };
  let open = false;
  for (const step of steps) {
    const words = step.split(' ');
    const mods = { shift: words.includes('shift'), mod: words.includes('mod') };
    const next = clickSelection(state, words[words.length - 1], mods, all);
    state = next;
    open = next.open;
  }
  return { selected: [...state.selected], anchor: state.anchor, open };
}

describe('visibleIds', () => {
  it('lists groups in order and leaves out the rows of collapsed groups', () => {
    expect(all).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(visibleIds(groups, new Set(['today', 'gone']))).toEqual(['c', 'd', 'e']);
  });
});

describe('row clicks', () => {
  it.each([
    ['a plain click selects and opens the row', ['b'], ['b'], 'b', true],
    ['Shift without an anchor selects the row alone and sets no anchor', ['shift c'], ['c'], null, false],
    ['Shift selects the range from the anchor down', ['a', 'shift d'], ['a', 'b', 'c', 'd'], 'a', false],
    ['Shift selects the range from the anchor up', ['d', 'shift b'], ['b', 'c', 'd'], 'd', false],
    ['the anchor stays across Shift-clicks', ['a', 'shift d', 'shift b'], ['a', 'b'], 'a', false],
    ['Shift with Mod is a range too', ['b', 'shift mod c'], ['b', 'c'], 'b', false],
    ['Mod adds a row and moves the anchor', ['a', 'mod c'], ['a', 'c'], 'c', false],
    ['Mod on the only selected row empties the selection', ['a', 'mod a'], [], 'a', false],
    ['an anchor that is not listed gives the clicked row alone', ['x', 'shift c'], ['c'], 'x', false],
  ])('%s', (_, steps, selected, anchor, open) => {
    expect(clicks(steps)).toEqual({ selected, anchor, open });
  });

  it('an anchor in a collapsed group gives the clicked row alone', () => {
    let state = clickSelection({ selected: new Set(), anchor: null }, 'a', plain, all);
    state = clickSelection(state, 'd', shift, visibleIds(groups, new Set(['today'])));
    expect([...state.selected]).toEqual(['d']);
    expect(state.anchor).toBe('a');
  });
});

describe('row right clicks', () => {
  it('a right click outside the selection selects the row alone and targets it', () => {
    const next = contextSelection({ selected: new Set(['a', 'b', 'c']), anchor: 'a' }, 'e');
    expect(next).toEqual({ selected: new Set(['e']), anchor: 'e', targets: ['e'] });
  });

  it('a right click inside a multi-selection keeps it and targets all of it in its order', () => {
    const selected = new Set(['d', 'a', 'b']);
    const next = contextSelection({ selected, anchor: 'd' }, 'a');
    expect(next.selected).toBe(selected);
    expect(next.anchor).toBe('d');
    expect(next.targets).toEqual(['d', 'a', 'b']);
  });

  it('labels the delete item with the count beyond one', () => {
    expect([1, 3].map(deleteLabel)).toEqual(['삭제', '삭제 (3개)']);
  });
});
