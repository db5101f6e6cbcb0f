import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshStorage } from '../../../tests/memoryStorage';
import type { Note } from '../client/ipc';
import { get } from './observable';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const note = (id: string, title = id): Note => ({ id, title, createdMs: 1, mtimeMs: 2, size: 3 });

function countNotices(store: { subscribe(run: (v: unknown) => void): () => void }) {
  let n = 0;
  store.subscribe(() => n++);
  return () => n - 1;
}

describe('sidebar geometry in local storage', () => {
  it.each([
    [undefined, 260, '260'],
    ['100', 260, '260'],
    ['700', 260, '260'],
    ['abc', 260, '260'],
    ['', 260, '260'],
    ['160', 160, '160'],
    ['600', 600, '600'],
    ['312.5', 312.5, '312.5'],
  ])('a stored width of %s gives %s and writes back %s', async (stored, width, written) => {
    const storage = freshStorage(stored === undefined ? {} : { 'klov:sidebarWidth': stored });
    const { sidebarWidth } = await import('./sidebar');
    expect(get(sidebarWidth)).toBe(width);
    expect(storage.getItem('klov:sidebarWidth')).toBe(written);
  });

  it.each([
    [undefined, false, '0'],
    ['1', true, '1'],
    ['true', false, '0'],
    ['0', false, '0'],
  ])('a stored collapsed flag of %s gives %s', async (stored, collapsed, written) => {
    const storage = freshStorage(stored === undefined ? {} : { 'klov:sidebarCollapsed': stored });
    const { sidebarCollapsed, toggleSidebar } = await import('./sidebar');
    expect(get(sidebarCollapsed)).toBe(collapsed);
    expect(storage.getItem('klov:sidebarCollapsed')).toBe(written);
    toggleSidebar();
    expect(storage.getItem('klov:sidebarCollapsed')).toBe(collapsed ? '0' : '1');
  });

  it('keeps working when writes are refused or there is no storage', async () => {
    const storage = freshStorage({ 'klov:sidebarWidth': '300' });
    storage.refuseWrites = true;
    const { sidebarWidth } = await import('./sidebar');
    sidebarWidth.set(400);
    expect(get(sidebarWidth)).toBe(400);
    expect(storage.getItem('klov:sidebarWidth')).toBe('300');

    vi.stubGlobal('localStorage', undefined);
    vi.resetModules();
    const again = await import('./sidebar');
    expect(get(again.sidebarWidth)).toBe(260);
  });
});

describe('collapsed day groups', () => {
  it.each([['{}'], ['5'], ['[broken'], ['']])('an entry of %j gives no collapsed group and becomes []', async (stored) => {
    const storage = freshStorage({ 'collapsedGroups:/w': stored });
    const { workspacePath } = await import('./workspace');
    const { collapsedGroups } = await import('./ui');
    workspacePath.set('/w');
    expect(get(collapsedGroups).size).toBe(0);
    expect(storage.getItem('collapsedGroups:/w')).toBe('[]');
  });

  it('follows the workspace and writes under the current root only', async () => {
    const storage = freshStorage({ 'collapsedGroups:/a': '["2024-01-01"]' });
    const { workspacePath } = await import('./workspace');
    const { collapsedGroups, toggleGroup } = await import('./ui');
    toggleGroup('ignored'); // no workspace open: nothing is written
    expect([...storage.entries.keys()]).toEqual(['collapsedGroups:/a']);

    workspacePath.set('/a');
    expect([...get(collapsedGroups)]).toEqual(['2024-01-01']);
    toggleGroup('2024-01-02');
    expect(storage.getItem('collapsedGroups:/a')).toBe('["2024-01-01","2024-01-02"]');

    workspacePath.set('/b');
    expect(get(collapsedGroups).size).toBe(0);
    expect(storage.getItem('collapsedGroups:/a')).toBe('["2024-01-01","2024-01-02"]');
    expect(storage.getItem('collapsedGroups:/b')).toBe('[]');
    toggleGroup('2024-01-02');
    toggleGroup('2024-01-02');
    expect(storage.getItem('collapsedGroups:/b')).toBe('[]');

    workspacePath.set(null);
    expect(get(collapsedGroups).size).toBe(0);
    // Two spellings of one folder keep two entries.
    workspacePath.set('/a/');
    expect(storage.getItem('collapsedGroups:/a/')).toBe('[]');
  });
});

describe('note list', () => {
  it('notifies on every operation, also when nothing changed', async () => {
    freshStorage();
    const { notes, upsertNote, removeNote, setNoteTitle, touchNote, sortedGroups } = await import('./workspace');
    const noticesOfNotes = countNotices(notes);
    const noticesOfGroups = countNotices(sortedGroups);
    upsertNote(note('a'));
    upsertNote(note('b'));
    upsertNote({ ...note('a'), title: 'A2' });
    expect(get(notes).map((n) => [n.id, n.title])).toEqual([
      ['a', 'A2'],
      ['b', 'b'],
    ]);
    setNoteTitle('zzz', 'x');
    removeNote('zzz');
    touchNote('zzz', 't', 9, 9);
    touchNote('b', 'B', 10, 11);
    expect(get(notes)[1]).toEqual({ id: 'b', title: 'B', createdMs: 1, mtimeMs: 10, size: 11 });
    removeNote('a');
    expect(get(notes).map((n) => n.id)).toEqual(['b']);
    expect(noticesOfNotes()).toBe(8);
    expect(noticesOfGroups()).toBe(8);
  });
});

describe('day groups of the note list', () => {
  it('follow live titles among every other operation as a full grouping would', async () => {
    freshStorage();
    vi.useFakeTimers({ now: Date.UTC(2024, 5, 15, 16) });
    const { notes, upsertNote, removeNote, setNoteTitle, touchNote, sortedGroups } = await import('./workspace');
    const { groupByLocalDay } = await import('../rules/dateGrouping');
    const at = (id: string, hoursAgo: number): Note => ({ ...note(id), mtimeMs: Date.now() - hoursAgo * 3_600_000 });
    sortedGroups.subscribe(() => {});
    const steps: [string, () => void][] = [
      ['set', () => notes.set([at('a', 1), at('b', 2), at('c', 30), at('d', 30), at('e', 100)])],
      ['retitle b', () => setNoteTitle('b', 'b1')],
      ['retitle b again', () => setNoteTitle('b', 'b2')],
      ['retitle d', () => setNoteTitle('d', 'd1')],
      ['retitle an absent note', () => setNoteTitle('zzz', 'x')],
      ['add an older note at the end', () => upsertNote(at('f', 50))],
      ['retitle the added note', () => setNoteTitle('f', 'f1')],
      ['save c, which moves it', () => touchNote('c', 'c1', Date.now(), 9)],
      ['retitle c', () => setNoteTitle('c', 'c2')],
      ['remove a', () => removeNote('a')],
      ['make a note now', () => upsertNote(at('n', 0))],
      ['make another of the same time', () => upsertNote(at('m', 0))],
      ['retitle the note made first', () => setNoteTitle('n', 'n1')],
      ['trash the only note of its day', () => removeNote('e')],
      ['restore it', () => upsertNote(at('e', 100))],
      ['add a note a minute before midnight', () => upsertNote({ ...note('p'), mtimeMs: Date.UTC(2024, 5, 15, 3, 59) })],
      ['add a note at midnight', () => upsertNote({ ...note('q'), mtimeMs: Date.UTC(2024, 5, 15, 4) })],
      ['save the note before midnight', () => touchNote('p', 'p1', Date.now(), 1)],
      ['upsert a listed note with another time', () => upsertNote({ ...at('d', 60), title: 'd2' })],
      ['retitle e', () => setNoteTitle('e', 'e1')],
      ['retitle e after midnight', () => (vi.setSystemTime(Date.UTC(2024, 5, 16, 4)), setNoteTitle('e', 'e2'))],
      ['retitle b after a list set without it', () => (notes.set(get(notes).filter((n) => n.id !== 'b')), setNoteTitle('b', 'gone'))],
    ];
    for (const [what, step] of steps) {
      step();
      expect(get(sortedGroups), what).toEqual(groupByLocalDay(get(notes), Date.now()));
    }
  });
});

describe('tab list', () => {
  it('setTabTitle notifies even when the title is the same or the tab is absent', async () => {
    freshStorage();
    const { openTabs, setTabTitle } = await import('./tabs');
    const tab = { id: 'a', title: 'A', mode: 'rope' as const, mtimeMs: 0 };
    openTabs.set([tab]);
    const notices = countNotices(openTabs);
    setTabTitle('a', 'A');
    expect(get(openTabs)[0]).toBe(tab);
    setTabTitle('missing', 'X');
    setTabTitle('a', 'B');
    expect(get(openTabs)[0].title).toBe('B');
    expect(notices()).toBe(3);
  });

  it('markDirty makes a new set each time', async () => {
    freshStorage();
    const { dirtyTabs, markDirty } = await import('./tabs');
    const before = get(dirtyTabs);
    markDirty('a', true);
    const after = get(dirtyTabs);
    expect(after).not.toBe(before);
    expect([...after]).toEqual(['a']);
    markDirty('a', false);
    expect(get(dirtyTabs).size).toBe(0);
  });
});

describe('toast', () => {
  it('a newer toast replaces the older at once and stays its full time', async () => {
    vi.useFakeTimers();
    freshStorage();
    const { toast, toastMessage } = await import('./ui');
    toast('Saved');
    vi.advanceTimersByTime(1000);
    toast('Save failed');
    expect(get(toastMessage)).toBe('Save failed');
    vi.advanceTimersByTime(2999);
    expect(get(toastMessage)).toBe('Save failed');
    vi.advanceTimersByTime(1);
    expect(get(toastMessage)).toBeNull();
    toast('short', 10);
    vi.advanceTimersByTime(10);
    expect(get(toastMessage)).toBeNull();
  });
});
