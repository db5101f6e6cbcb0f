import { describe, expect, it, vi } from 'vitest';
import { type FlowTest, eachFlowTest } from '../../../tests/eachFlowTest';
import { type FakeHost, storedTab } from '../../../tests/fakeBackend';
import { type Page, startPage } from '../../../tests/startPage';
import { type Command, applyCommand } from '../editor/commands';
import { get } from '../stores/observable';

let host: FakeHost;
let errors: FlowTest['errors'];
eachFlowTest((test) => ({ host, errors } = test));

/** Starts the page on the workspace "/w" with its stored session, as a restart does. */
async function restart(): Promise<Page> {
  const page = await startPage(host);
  await page.tabs.loadWorkspace('/w');
  page.session.startSessionAutoflush();
  return page;
}

const tabIds = (page: Page) => get(page.tabStore.openTabs).map((t) => t.id);
const isDirty = (page: Page, id: string) => get(page.tabStore.dirtyTabs).has(id);
const textOf = (page: Page, id: string) => page.tabStore.getBuffer(id)!.toString();

/** Edits as the editor makes them, through its commands, at the end of the text. */
function editAtEnd(page: Page, id: string, ...commands: Command[]): void {
  const buffer = page.tabStore.getBuffer(id)!;
  const end = { line: buffer.lineCount - 1, col: buffer.getLine(buffer.lineCount - 1).length };
  let cursor = { selections: [{ anchor: end, head: end }], primary: 0 };
  for (const command of commands) cursor = applyCommand({ buffer, cursor }, command);
}

function typeInto(page: Page, id: string, line: number, col: number, text: string): void {
  const buffer = page.tabStore.getBuffer(id)!;
  for (let i = 0; i < text.length; i++) {
    buffer.applyEdit({ kind: 'insert', at: { line, col: col + i }, text: text[i] });
  }
}

describe('restart', () => {
  it('brings back typed text, caret and undo of a tab that was never saved', async () => {
    host.addNote('a', 'Groceries\n');
    let page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 1, 0, 'milk');
    await vi.advanceTimersByTimeAsync(300);
    typeInto(page, 'a', 1, 4, ' eggs');
    page.session.updateCursor('a', 1, 9);
    page.session.updateScroll('a', 40.5);
    // Quit at once: the timed saves have not run yet.
    await page.session.flushAllNow();

    page = await restart();
    expect(tabIds(page)).toEqual(['a']);
    expect(get(page.tabStore.activeTabId)).toBe('a');
    expect(textOf(page, 'a')).toBe('Groceries\nmilk eggs');
    expect(isDirty(page, 'a')).toBe(true);
    expect(get(page.tabStore.openTabs)[0]).toMatchObject({ initialCursor: { line: 1, col: 9 }, initialScroll: 41 });
    expect(page.session.getTabRuntime('a')).toEqual({ cursorLine: 1, cursorCol: 9, scrollTop: 41 });
    page.tabStore.getBuffer('a')!.undo();
    expect(textOf(page, 'a')).toBe('Groceries\nmilk');
  });

  it('leaves out a deleted note among three stored tabs and keeps the stored places of tabs not shown', async () => {
    for (const id of ['a', 'b', 'c']) host.addNote(id, `${id} text`);
    host.session = {
      tabs: [
        storedTab('a', { position: 0, cursorLine: 0, cursorCol: 2, scrollTop: 7 }),
        storedTab('b', { position: 1 }),
        storedTab('c', { position: 2, unsavedContent: 'c text' }),
      ],
      activeTab: 'b',
    };
    host.files.delete('b');
    const page = await restart();
    expect(tabIds(page)).toEqual(['a', 'c']);
    // The stored active tab stays named, but no tab in the bar is it.
    expect(get(page.tabStore.activeTabId)).toBe('b');
    expect(get(page.tabStore.dirtyTabs).size).toBe(0);
    expect(errors).not.toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(200);
    const [session] = host.sentSessions();
    expect(session.tabs.map((t) => [t.noteId, t.position, t.cursorCol, t.scrollTop])).toEqual([
      ['a', 0, 2, 7],
      ['c', 1, 0, 0],
    ]);
  });

  it.each([
    ['unsaved text equal to the file', 'file text', 'file text', 'file text', false],
    ['empty unsaved text over a non-empty file', 'file text', '', '', true],
    ['no unsaved text', 'file text', null, 'file text', false],
    ['no unsaved text, over an empty file', '', null, '', false],
    ['unsaved text equal to a file of lines', 'a\nb\n', 'a\nb\n', 'a\nb\n', false],
    ['unsaved text with a line more', 'a\nb', 'a\nb\n', 'a\nb\n', true],
    ['unsaved text with a line less', 'a\nb\n', 'a\nb', 'a\nb', true],
    ['unsaved text that goes on past the end of a line', 'a\nb', 'a\nbc', 'a\nbc', true],
    ['unsaved text with a line cut short', 'ab\nc', 'a\nc', 'a\nc', true],
    ['unsaved text that breaks a line where the file has a space', 'a b', 'a\nb', 'a\nb', true],
  ])('a tab stored with %s', async (_, file, unsavedContent, text, dirty) => {
    host.addNote('a', file);
    host.session = { tabs: [storedTab('a', { unsavedContent })], activeTab: 'a' };
    const page = await restart();
    expect(textOf(page, 'a')).toBe(text);
    expect(isDirty(page, 'a')).toBe(dirty);
  });

  it('shows the stored active tab while the others are still read, and keeps the stored order', async () => {
    for (const id of ['a', 'b', 'c']) host.addNote(id, `${id} text`);
    host.session = {
      tabs: [storedTab('a'), storedTab('b', { position: 1 }), storedTab('c', { position: 2 })],
      activeTab: 'b',
    };
    const page = await startPage(host);
    host.hold();
    const loading = page.tabs.loadWorkspace('/w');
    host.release(); // the open answers; the first read is held
    host.hold();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.sent('read_note')).toEqual([{ id: 'b' }]);
    host.release(); // the active tab is read; the next read is held
    host.hold();
    await vi.advanceTimersByTimeAsync(0);
    expect(tabIds(page)).toEqual(['b']);
    expect(get(page.tabStore.activeTabId)).toBe('b');
    host.release();
    await loading;
    expect(tabIds(page)).toEqual(['a', 'b', 'c']);
    expect(get(page.tabStore.activeTabId)).toBe('b');
  });

  it('keeps the stored order when the window closes before every tab is read', async () => {
    for (const id of ['a', 'b', 'c', 'e']) host.addNote(id, `${id} text`);
    host.session = {
      tabs: [storedTab('a'), storedTab('b', { position: 1 }), storedTab('c', { position: 2 })],
      activeTab: 'c',
    };
    const page = await startPage(host);
    host.hold();
    const loading = page.tabs.loadWorkspace('/w');
    host.release(); // the open answers; the active tab's read is held
    host.hold();
    await vi.advanceTimersByTimeAsync(0);
    host.release(); // then "a" is read, and the read of "b" is held
    host.hold('read_note');
    await vi.advanceTimersByTimeAsync(0);
    const opening = page.tabs.openNote('e');
    host.release();
    host.hold('read_note');
    await vi.advanceTimersByTimeAsync(0);
    await opening;
    expect(tabIds(page)).toEqual(['a', 'c', 'e']);

    await page.session.flushAllNow();
    // The host reads the session back ordered by position: two tabs at one place come in either order.
    const stored = host.session.tabs;
    expect(stored.map((t) => t.noteId)).toEqual(['a', 'b', 'c', 'e']);
    expect(new Set(stored.map((t) => t.position)).size).toBe(4);
    host.release();
    await loading;
  });

  it('writes a tab that cannot be restored to the console and restores the others', async () => {
    host.addNote('a', 'a');
    host.addNote('b', 'b');
    host.session = { tabs: [storedTab('a'), storedTab('b', { position: 1 })], activeTab: 'b' };
    const read = host.readNote.bind(host);
    vi.spyOn(host, 'readNote').mockImplementation((id) => (id === 'a' ? Promise.reject('io: gone') : read(id)));
    const page = await restart();
    expect(tabIds(page)).toEqual(['b']);
    expect(errors).toHaveBeenCalledWith('restore tab failed', 'a', 'io: gone');
  });
});

describe('undo history stored with a clean tab', () => {
  // A saved tab with one undo step ("!" typed after the save), then undone: clean, with history to redo.
  async function storeCleanTabWithHistory(): Promise<void> {
    host.addNote('a', 'one two');
    const page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 7, ' three');
    expect(await page.tabs.saveTab('a')).toBe(true);
    await page.session.flushAllNow();
  }

  it('is restored when the file is as it was', async () => {
    await storeCleanTabWithHistory();
    const page = await restart();
    expect(isDirty(page, 'a')).toBe(false);
    page.tabStore.getBuffer('a')!.undo();
    expect(textOf(page, 'a')).toBe('one two');
  });

  it('is dropped when another program changed the file since', async () => {
    await storeCleanTabWithHistory();
    host.changeOnDisk('a', 'x');
    const page = await restart();
    const buffer = page.tabStore.getBuffer('a')!;
    expect(buffer.toString()).toBe('x');
    expect(buffer.undo()).toBeNull();
    expect(buffer.toString()).toBe('x');
  });

  it('is kept with unsaved text whatever the file became', async () => {
    host.addNote('a', 'one');
    let page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 3, ' two');
    await page.session.flushAllNow();
    host.changeOnDisk('a', 'changed elsewhere');

    page = await restart();
    expect(textOf(page, 'a')).toBe('one two');
    page.tabStore.getBuffer('a')!.undo();
    expect(textOf(page, 'a')).toBe('one');
  });

  it.each(['{broken', '{"undoStack":5}', '{"undoStack":[[{"kind":"insert","at":{"line":0,"col":0},"text":"x"}]],"redoStack":3}'])(
    'that cannot be read (%s) leaves the tab without history',
    async (undoLog) => {
      host.addNote('a', 'text');
      host.session = { tabs: [storedTab('a', { unsavedContent: 'unsaved', undoLog })], activeTab: 'a' };
      const page = await restart();
      expect(textOf(page, 'a')).toBe('unsaved');
      expect(page.tabStore.getBuffer('a')!.undo()).toBeNull();
    },
  );
});

describe('opening notes', () => {
  it('gives one tab when two opens of one note race', async () => {
    host.addNote('a', 'text');
    const page = await restart();
    host.hold();
    const first = page.tabs.openNote('a');
    const second = page.tabs.openNote('a');
    host.release();
    await Promise.all([first, second]);
    expect(tabIds(page)).toEqual(['a']);
    expect(host.sent('read_note')).toHaveLength(1);
    expect(get(page.tabStore.activeTabId)).toBe('a');
  });

  it('joins the restore of the same note instead of adding a second tab', async () => {
    host.addNote('a', 'a');
    host.addNote('b', 'b');
    host.session = { tabs: [storedTab('a'), storedTab('b', { position: 1 })], activeTab: null };
    const page = await startPage(host);
    host.hold();
    const loading = page.tabs.loadWorkspace('/w');
    // The open answers; the restore's read of "a" is held.
    host.release();
    host.hold();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.sent('read_note')).toEqual([{ id: 'a' }]);
    const opening = page.tabs.openNote('a');
    host.release();
    await Promise.all([loading, opening]);
    expect(tabIds(page)).toEqual(['a', 'b']);
    expect(host.sent('read_note')).toEqual([{ id: 'a' }, { id: 'b' }]);
    expect(get(page.tabStore.activeTabId)).toBe('a');
  });

  it('adds no tab when another workspace opens while the note is read', async () => {
    host.addNote('a', 'a');
    const page = await restart();
    host.hold('read_note');
    const opening = page.tabs.openNote('a');
    await page.tabs.loadWorkspace('/other');
    host.release();
    await opening;
    expect(tabIds(page)).toEqual([]);
    expect(get(page.tabStore.activeTabId)).toBe(null);
  });

  it('shows "Failed to open note" and adds no tab when the note cannot be read', async () => {
    const page = await restart();
    await page.tabs.openNote('missing');
    expect(tabIds(page)).toEqual([]);
    expect(get(page.ui.toastMessage)).toBe('Failed to open note');
  });
});

describe('saving', () => {
  it('records the text that was written: typing during the write keeps the tab dirty', async () => {
    host.addNote('a', 'old');
    const page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 3, ' new');
    await vi.advanceTimersByTimeAsync(300);
    host.hold();
    const saving = page.tabs.saveTab('a');
    typeInto(page, 'a', 0, 7, ' newer');
    host.release();
    expect(await saving).toBe(true);
    expect(host.files.get('a')!.content).toBe('old new');
    expect(isDirty(page, 'a')).toBe(true);
    expect(host.sentTabStates().at(-1)?.unsavedContent).toBe('old new newer');
    expect(get(page.ui.toastMessage)).toBe('Saved');
    expect(get(page.tabStore.openTabs)[0]).toMatchObject({ title: 'old new', mtimeMs: host.files.get('a')!.note.mtimeMs });
    expect(get(page.workspace.notes)[0].mtimeMs).toBe(host.files.get('a')!.note.mtimeMs);

    // Undo back to the written text: clean.
    page.tabStore.getBuffer('a')!.undo();
    expect(isDirty(page, 'a')).toBe(false);
  });

  it('refuses the second of two overlapping saves: "Saved" and then "Save failed"', async () => {
    host.addNote('a', 'old');
    const page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 3, '!');
    const mtime = host.files.get('a')!.note.mtimeMs;
    const toasts: (string | null)[] = [];
    page.ui.toastMessage.subscribe((m) => toasts.push(m));
    host.hold();
    const first = page.tabs.saveTab('a');
    const second = page.tabs.saveActive();
    host.release();
    expect(await first).toBe(true);
    await second;
    expect(toasts).toEqual([null, 'Saved', 'Save failed']);
    expect(host.sent('write_note').map((a) => a.expectedMtimeMs)).toEqual([mtime, mtime]);
    expect(errors.mock.calls[0][0]).toMatch(/^mtime mismatch/);
  });

  it('keeps the tab dirty with its old mtime when the file changed on disk', async () => {
    host.addNote('a', 'old');
    const page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 3, '!');
    const mtime = host.files.get('a')!.note.mtimeMs;
    host.changeOnDisk('a', 'other');
    expect(await page.tabs.saveTab('a')).toBe(false);
    expect(get(page.ui.toastMessage)).toBe('Save failed');
    expect(isDirty(page, 'a')).toBe(true);
    expect(get(page.tabStore.openTabs)[0].mtimeMs).toBe(mtime);
    await vi.advanceTimersByTimeAsync(300);
    expect(host.sentTabStates().at(-1)?.unsavedContent).toBe('old!');
  });
});

describe('closing a tab', () => {
  async function twoTabs() {
    host.addNote('a', 'a');
    host.addNote('b', 'b');
    const page = await restart();
    await page.tabs.openNote('a');
    await page.tabs.openNote('b');
    await page.tabs.openNote('a');
    await vi.advanceTimersByTimeAsync(1000);
    host.calls.length = 0;
    return page;
  }

  it('closes a clean tab at once: its state is removed and the flush no longer lists it', async () => {
    const page = await twoTabs();
    await page.tabs.closeNoteTab('a');
    expect(tabIds(page)).toEqual(['b']);
    expect(get(page.tabStore.activeTabId)).toBe('b');
    expect(host.sent('remove_tab_state')).toEqual([{ id: 'a' }]);
    expect(get(page.confirmClose)).toBeNull();
    await vi.advanceTimersByTimeAsync(200);
    expect(host.sentSessions().map((s) => s.tabs.map((t) => t.noteId))).toEqual([['b']]);
  });

  it('asks about a dirty tab: "Don\'t Save" drops the text, a refused "Save" keeps the tab', async () => {
    const page = await twoTabs();
    typeInto(page, 'a', 0, 1, ' unsaved');
    await page.tabs.closeNoteTab('a');
    const question = get(page.confirmClose)!;
    expect(question).toMatchObject({ id: 'a', title: 'a unsaved' });
    expect(tabIds(page)).toEqual(['a', 'b']);

    host.failing.add('write_note');
    await question.onSave();
    expect(tabIds(page)).toEqual(['a', 'b']);
    expect(get(page.ui.toastMessage)).toBe('Save failed');

    await question.onDiscard();
    expect(tabIds(page)).toEqual(['b']);
    expect(page.tabStore.getBuffer('a')).toBeUndefined();
    expect(isDirty(page, 'a')).toBe(false);
    expect(host.files.get('a')!.content).toBe('a');
    expect(host.session.tabs.map((t) => t.noteId)).not.toContain('a');
  });

  // The sidebar lists the live title while the tab is open; once its text is dropped, the file's stays.
  describe('"Don\'t Save" gives the row back the title of the text on disk', () => {
    const rowTitle = (page: Page, id: string) => ({
      note: get(page.workspace.notes).find((n) => n.id === id)?.title,
      row: get(page.workspace.sortedGroups)
        .flatMap((g) => g.entries)
        .find((n) => n.id === id)?.title,
    });
    const eraseFirstLine = (page: Page, id: string) => {
      const buffer = page.tabStore.getBuffer(id)!;
      buffer.applyEdit({ kind: 'delete', from: { line: 0, col: 0 }, to: { line: 0, col: buffer.getLine(0).length } });
    };

    it.each<[string, string, (page: Page) => void, string]>([
      ['a letter added to the title line', 'Wrap test\nbody', (page) => typeInto(page, 'w', 0, 9, '!'), 'Wrap test!'],
      ['the title line emptied', '# Wrap test\nbody', (page) => eraseFirstLine(page, 'w'), 'Untitled'],
      ['a line typed above the title', 'Wrap test', (page) => typeInto(page, 'w', 0, 0, 'New\n'), 'New'],
    ])('after %s', async (_, file, edit, live) => {
      host.addNote('w', file, 'Wrap test');
      const page = await restart();
      await page.tabs.openNote('w');
      edit(page);
      expect(rowTitle(page, 'w')).toEqual({ note: live, row: live });
      await page.tabs.closeNoteTab('w');
      await get(page.confirmClose)!.onDiscard();
      expect(rowTitle(page, 'w')).toEqual({ note: 'Wrap test', row: 'Wrap test' });
    });

    it('of a tab restored with unsaved text', async () => {
      host.addNote('w', 'Wrap test\nbody', 'Wrap test');
      host.session = { tabs: [storedTab('w', { unsavedContent: 'Draft\nbody' })], activeTab: 'w' };
      const page = await restart();
      expect(rowTitle(page, 'w')).toEqual({ note: 'Draft', row: 'Draft' });
      await page.tabs.closeNoteTab('w');
      await get(page.confirmClose)!.onDiscard();
      expect(rowTitle(page, 'w')).toEqual({ note: 'Wrap test', row: 'Wrap test' });
    });
  });

  describe('of a note created and never saved', () => {
    async function newNote() {
      const page = await startPage(host, { 'klov-pad:lastWorkspace': '/w' });
      await page.tabs.createAndOpenNote();
      const [id] = tabIds(page);
      return { page, id };
    }

    it('deletes the note without a question when the tab is empty', async () => {
      const { page, id } = await newNote();
      await page.tabs.closeNoteTab(id);
      expect(get(page.confirmClose)).toBeNull();
      expect(host.sent('hard_delete_note')).toEqual([{ id }]);
      expect(host.files.has(id)).toBe(false);
      expect(get(page.workspace.notes)).toEqual([]);
      expect(tabIds(page)).toEqual([]);
    });

    it('asks when the tab holds text; "Don\'t Save" then deletes the note', async () => {
      const { page, id } = await newNote();
      typeInto(page, id, 0, 0, 'an hour of typing');
      await page.tabs.closeNoteTab(id);
      const question = get(page.confirmClose)!;
      expect(question).toMatchObject({ id, title: 'an hour of typing' });
      expect(host.sent('hard_delete_note')).toEqual([]);
      expect(tabIds(page)).toEqual([id]);

      await question.onDiscard();
      expect(host.sent('hard_delete_note')).toEqual([{ id }]);
      expect(get(page.workspace.notes)).toEqual([]);
      expect(tabIds(page)).toEqual([]);
    });

    it('asks when the tab holds text; "Save" writes the note and keeps it', async () => {
      const { page, id } = await newNote();
      typeInto(page, id, 0, 0, 'kept');
      await page.tabs.closeNoteTab(id);
      await get(page.confirmClose)!.onSave();
      expect(host.files.get(id)!.content).toBe('kept');
      expect(host.sent('hard_delete_note')).toEqual([]);
      expect(get(page.workspace.notes).map((n) => n.title)).toEqual(['kept']);
      expect(tabIds(page)).toEqual([]);
    });

    it('keeps the note listed when the hard delete fails', async () => {
      const { page, id } = await newNote();
      host.failing.add('hard_delete_note');
      await page.tabs.closeNoteTab(id);
      expect(errors).toHaveBeenCalledWith('hard delete never-saved note failed', id, 'io: refused');
      expect(get(page.workspace.notes).map((n) => n.id)).toEqual([id]);
    });
  });
});

describe('creating a note', () => {
  it('opens the remembered workspace, or asks for a folder, and lists the new note in a tab', async () => {
    const page = await startPage(host, { 'klov-pad:lastWorkspace': '/remembered' });
    await page.tabs.createAndOpenNote();
    expect(host.sent('open_workspace')).toEqual([{ path: '/remembered' }]);
    const [tab] = get(page.tabStore.openTabs);
    expect(tab).toMatchObject({ title: 'Untitled', neverSaved: true });
    expect(get(page.tabStore.activeTabId)).toBe(tab.id);
    expect(get(page.workspace.notes).map((n) => n.id)).toEqual([tab.id]);
  });

  // The host runs its commands side by side: a note asked for around another workspace's open may be made
  // in either workspace. It gets a tab, and a place in the list, only in the workspace it was made in, when
  // that one is shown.
  type Race = (page: Page, open: () => Promise<void>) => Promise<boolean>;
  const races: Record<string, Race> = {
    'a note answered after the open': async (page, open) => {
      host.hold('create_note');
      const made = page.tabs.createAndOpenNote();
      await open();
      host.release();
      return made;
    },
    'a note answered before the open is asked': async (page, open) => {
      host.hold();
      const made = page.tabs.createAndOpenNote();
      const opening = open();
      host.release();
      await opening;
      return made;
    },
    'a note asked while the open is under way': async (page, open) => {
      host.hold('open_workspace');
      const opening = open();
      await vi.waitFor(() => expect(host.sent('open_workspace')).toHaveLength(2));
      const made = page.tabs.createAndOpenNote();
      host.release();
      await opening;
      return made;
    },
  };
  it.each([
    ['a note answered after the open', 'succeeds', '/other', false],
    ['a note answered after the open', 'fails', '/w', true],
    ['a note answered before the open is asked', 'succeeds', '/other', false],
    ['a note answered before the open is asked', 'fails', '/w', true],
    ['a note asked while the open is under way', 'succeeds', '/other', true],
    ['a note asked while the open is under way', 'fails', '/w', true],
  ])('%s, the open %s: %s shown, the note given a tab: %s', async (race, outcome, shown, hasTab) => {
    host.addNote('a', 'a');
    const page = await restart();
    await page.tabs.openNote('a');
    if (outcome === 'fails') host.failing.add('open_workspace');
    const made = await races[race](page, () => page.tabs.loadWorkspace('/other').catch(() => {}));
    await vi.advanceTimersByTimeAsync(1000);
    expect(made).toBe(hasTab);
    expect(get(page.workspace.workspacePath)).toBe(shown);
    const note = [...host.files.keys()].find((id) => id !== 'a')!;
    const listed = get(page.workspace.notes).map((n) => n.id);
    expect([tabIds(page).includes(note), listed.includes(note)]).toEqual([hasTab, hasTab]);
    if (hasTab) expect(get(page.tabStore.activeTabId)).toBe(note);
    expect(host.sessionOf(shown)!.tabs.map((t) => t.noteId)).toEqual(tabIds(page));
  });

  it('gives a tab to a note made in the workspace of an open not shown, once the later open fails and it shows', async () => {
    const page = await restart();
    host.unopenable.add('/bad');
    host.hold('open_workspace');
    const first = page.tabs.loadWorkspace('/other');
    const second = page.tabs.loadWorkspace('/bad').catch(() => {});
    await vi.waitFor(() => expect(host.sent('open_workspace')).toHaveLength(2));
    host.release(); // the host is in /other; the open of /bad is held
    host.hold('open_workspace');
    await vi.waitFor(() => expect(host.sent('open_workspace')).toHaveLength(3));
    const made = page.tabs.createAndOpenNote();
    host.release();
    await Promise.all([first, second]);
    expect(await made).toBe(true);
    const [note] = host.files.keys();
    expect(get(page.workspace.workspacePath)).toBe('/other');
    expect(get(page.workspace.notes).map((n) => n.id)).toEqual([note]);
    expect(tabIds(page)).toEqual([note]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.sessionOf('/other')).toMatchObject({ tabs: [{ noteId: note }], activeTab: note });
  });

  it('answers a note that could not be made once an open under way is answered', async () => {
    const page = await restart();
    host.hold('open_workspace');
    const opening = page.tabs.loadWorkspace('/other');
    await vi.waitFor(() => expect(host.sent('open_workspace')).toHaveLength(2));
    host.failing.add('create_note');
    const answers: unknown[] = [];
    const made = page.tabs.createAndOpenNote().catch((err) => answers.push(err));
    await vi.advanceTimersByTimeAsync(1000);
    expect(answers).toEqual([]);
    host.release();
    await Promise.all([opening, made]);
    expect(answers).toEqual(['io: refused']);
  });

  it('stops without a message when the picker is cancelled', async () => {
    host.pickedFolder = null;
    const page = await startPage(host);
    await page.tabs.createAndOpenNote();
    expect(host.calls).toEqual([]);
    expect(get(page.ui.toastMessage)).toBeNull();
  });

  it('goes on to the picker when the remembered workspace cannot be opened', async () => {
    const page = await startPage(host, { 'klov-pad:lastWorkspace': '/gone' });
    const open = host.openWorkspace.bind(host);
    vi.spyOn(host, 'openWorkspace').mockImplementation((p) => (p === '/gone' ? Promise.reject('io: gone') : open(p)));
    expect(await page.tabs.ensureWorkspace()).toBe(true);
    expect(get(page.workspace.workspacePath)).toBe('/picked');
    expect(page.storage.getItem('klov-pad:lastWorkspace')).toBe('/picked');
    expect(errors).toHaveBeenCalledWith('restore last workspace failed', 'io: gone');
  });
});

describe('deleting notes', () => {
  it('closes an open dirty tab without a question, trashes every note and clears the selection', async () => {
    host.addNote('a', 'a');
    host.addNote('b', 'b');
    host.addNote('c', 'c');
    const page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 1, ' dirty');
    page.ui.selectedNoteIds.set(new Set(['a', 'b', 'missing']));
    page.ui.selectionAnchor.set('a');
    await page.tabs.deleteNotes(['a', 'missing', 'b']);
    expect(get(page.confirmClose)).toBeNull();
    expect(tabIds(page)).toEqual([]);
    expect(host.sent('delete_note')).toEqual([{ id: 'a' }, { id: 'missing' }, { id: 'b' }]);
    expect(get(page.workspace.notes).map((n) => n.id)).toEqual(['c']);
    expect(get(page.ui.toastMessage)).toBe('Failed to delete note');
    expect(errors).toHaveBeenCalledWith('delete note failed', 'missing', 'note not found: missing');
    expect(get(page.ui.selectedNoteIds).size).toBe(0);
    expect(get(page.ui.selectionAnchor)).toBeNull();
  });
});

describe('opening another workspace', () => {
  it('drops the tabs without a question and leaves their stored session to that workspace', async () => {
    host.addNote('a', 'a');
    const page = await restart();
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 1, '!');
    await vi.advanceTimersByTimeAsync(300);
    host.failing.add('open_workspace');
    await expect(page.tabs.loadWorkspace('/other')).rejects.toBe('io: refused');
    expect(tabIds(page)).toEqual(['a']);

    host.failing.delete('open_workspace');
    await page.tabs.loadWorkspace('/other');
    expect(tabIds(page)).toEqual([]);
    expect(get(page.tabStore.dirtyTabs).size).toBe(0);
    expect(host.sent('remove_tab_state')).toEqual([]);
    expect(page.storage.getItem('klov-pad:lastWorkspace')).toBe('/other');

    await page.tabs.loadWorkspace('/w');
    expect(textOf(page, 'a')).toBe('a!');
    expect(isDirty(page, 'a')).toBe(true);
  });

  it('goes on restoring the tabs, and storing the session, when another open fails meanwhile', async () => {
    for (const id of ['a', 'b']) host.addNote(id, `${id} text`);
    host.session = { tabs: [storedTab('a'), storedTab('b', { position: 1 })], activeTab: 'a' };
    const page = await startPage(host);
    page.session.startSessionAutoflush();
    host.hold('read_note');
    const loading = page.tabs.loadWorkspace('/w');
    await vi.advanceTimersByTimeAsync(0);
    host.release(); // "a" is read; the read of "b" is held
    host.hold('read_note');
    await vi.advanceTimersByTimeAsync(0);
    expect(tabIds(page)).toEqual(['a']);
    host.failing.add('open_workspace');
    const other = page.tabs.loadWorkspace('/bad');
    await expect(other).rejects.toBe('io: refused');
    host.release();
    await loading;
    expect(tabIds(page)).toEqual(['a', 'b']);
    await vi.advanceTimersByTimeAsync(200);
    expect(host.sentSessions().at(-1)).toMatchObject({ tabs: [{ noteId: 'a' }, { noteId: 'b' }], activeTab: 'a' });
  });

  // The host may switch as soon as it is asked: anything the page sends before the answer lands in the new
  // workspace. Keys typed before the open go to the old one first; nothing is sent until the answer, be it
  // the timed saves, a switch of tab or the unload's flush, and the tabs take no edit until then: one could
  // be stored nowhere.
  async function openWhileTyping(fails: boolean) {
    host.addNote('a', 'a');
    host.addNote('b', 'b');
    const page = await restart();
    await page.tabs.openNote('b');
    await page.tabs.openNote('a');
    typeInto(page, 'a', 0, 1, '!');
    await vi.advanceTimersByTimeAsync(300);
    typeInto(page, 'a', 0, 2, '?'); // its timed save has not run yet
    page.session.updateCursor('a', 0, 3);
    if (fails) host.failing.add('open_workspace');
    host.hold('open_workspace');
    const loading = page.tabs.loadWorkspace('/other');
    await vi.waitFor(() => expect(host.sent('open_workspace')).toHaveLength(2));
    const asked = host.calls.length;
    expect(host.sessionOf('/w')?.tabs.find((t) => t.noteId === 'a')?.unsavedContent).toBe('a!?');
    expect(host.sessionOf('/w')?.activeTab).toBe('a');

    const buffer = page.tabStore.getBuffer('a')!;
    editAtEnd(page, 'a', { type: 'insert', text: '#' }, { type: 'newline' }, { type: 'backspace' }, { type: 'undo' });
    expect(buffer.toString()).toBe('a!?');
    page.tabStore.activeTabId.set('b');
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new Event('pagehide'));
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.calls.slice(asked)).toEqual([]);
    host.release();
    await loading.catch(() => {});
    await vi.advanceTimersByTimeAsync(1000);
    return { page, loading, buffer };
  }

  it('stores the keys typed before another workspace is asked for into the old one, and nothing of it into the new', async () => {
    const { page, buffer } = await openWhileTyping(false);
    expect(buffer.toString()).toBe('a!?');
    expect(tabIds(page)).toEqual([]);
    expect(host.sessionOf('/other')).toEqual({ tabs: [], activeTab: null });
    expect(host.sessionOf('/w')).toMatchObject({
      tabs: [{ noteId: 'b' }, { noteId: 'a', unsavedContent: 'a!?', cursorCol: 3 }],
      activeTab: 'a',
    });
  });

  it('takes edits again once an open fails, and stores them into the workspace that stays', async () => {
    const { page, loading } = await openWhileTyping(true);
    await expect(loading).rejects.toBe('io: refused');
    expect(tabIds(page)).toEqual(['b', 'a']);
    expect(host.sessionOf('/w')).toMatchObject({
      tabs: [{ noteId: 'b' }, { noteId: 'a', unsavedContent: 'a!?' }],
      activeTab: 'b',
    });
    editAtEnd(page, 'a', { type: 'insert', text: '$' });
    await vi.advanceTimersByTimeAsync(300);
    expect(host.sentTabStates().at(-1)).toMatchObject({ noteId: 'a', unsavedContent: 'a!?$' });
  });

  it('sends nothing of the workspace shown once an open it did not show moved the host, even when the next fails', async () => {
    host.addNote('a', 'a');
    const page = await restart();
    await page.tabs.openNote('a');
    host.hold('open_workspace');
    const first = page.tabs.loadWorkspace('/other');
    await vi.waitFor(() => expect(host.sent('open_workspace')).toHaveLength(2));
    const asked = host.calls.length;
    host.failing.add('open_workspace');
    const second = page.tabs.loadWorkspace('/third');
    typeInto(page, 'a', 0, 1, '!');
    host.release();
    await first;
    await expect(second).rejects.toBe('io: refused');
    await vi.advanceTimersByTimeAsync(1000);
    // The host stays in /other, which the page then shows: only its own, empty, session is stored there.
    expect(host.calls.slice(asked).map((c) => c.cmd)).toEqual(['open_workspace', 'save_session']);
    expect(host.sessionOf('/other')).toEqual({ tabs: [], activeTab: null });
  });

  // The remembered workspace still opening at start when the user picks another: the host is asked one open
  // at a time and the page shows only the latest, never the earlier one's tabs in it.
  it.each([
    ['while the first open is unanswered', 'open_workspace'],
    ['while the first restores its tabs', 'read_note'],
  ])('shows only the latest of two overlapping opens, %s', async (_, heldAt) => {
    host.addNote('a', 'a');
    host.session = { tabs: [storedTab('a')], activeTab: 'a' };
    const page = await startPage(host);
    host.hold();
    const first = page.tabs.loadWorkspace('/w');
    if (heldAt === 'read_note') {
      host.release();
      host.hold();
      await vi.waitFor(() => expect(host.sent('read_note')).toHaveLength(1));
    }
    const second = page.tabs.loadWorkspace('/other');
    await vi.advanceTimersByTimeAsync(0);
    expect(host.sent('open_workspace')).toHaveLength(heldAt === 'read_note' ? 2 : 1);
    host.release();
    await Promise.all([first, second]);
    expect(host.sent('open_workspace')).toEqual([{ path: '/w' }, { path: '/other' }]);
    expect(get(page.workspace.workspacePath)).toBe('/other');
    expect(page.storage.getItem('klov-pad:lastWorkspace')).toBe('/other');
    expect(tabIds(page)).toEqual([]);
    expect(get(page.tabStore.activeTabId)).toBeNull();
  });

  // Opens asked while another is under way, from the workspace shown (none at start), and the folders among
  // them that cannot be opened. The host holds the workspace of the last open that succeeded: the page shows
  // it, with its stored tabs, whether or not a later open was asked before its answer.
  it.each([
    [null, ['/x', '/y'], ['/y'], '/x'],
    ['/w', ['/x', '/y'], ['/y'], '/x'],
    ['/w', ['/x', '/y', '/z'], ['/y', '/z'], '/x'],
    ['/w', ['/x', '/y', '/z'], ['/z'], '/y'],
    ['/w', ['/x', '/y', '/z'], ['/y'], '/z'],
    ['/w', ['/x', '/y'], [], '/y'],
    ['/w', ['/x', '/y'], ['/x', '/y'], '/w'],
  ])('from %s, opens of %j of which %j fail: %s shown, its tabs taking edits', async (from, opens, failing, shown) => {
    const folders = ['/w', '/x', '/y', '/z'];
    const stored = (folder: string) => {
      const id = folder.slice(1);
      return { tabs: [storedTab(id, { unsavedContent: `${id}~` })], activeTab: id };
    };
    for (const folder of folders) {
      host.addNote(folder.slice(1), '');
      if (folder !== (from ?? opens[0])) host.sessions.set(folder, stored(folder));
    }
    host.session = stored(from ?? opens[0]);
    for (const folder of failing) host.unopenable.add(folder);
    const page = from === null ? await startPage(host) : await restart();
    page.session.startSessionAutoflush();
    host.hold('open_workspace');
    const loads = opens.map((folder) => page.tabs.loadWorkspace(folder));
    await vi.waitFor(() => expect(host.sent('open_workspace')).toHaveLength(from === null ? 1 : 2));
    host.release();
    const answers = await Promise.allSettled(loads);
    expect(answers.map((a) => (a.status === 'rejected' ? a.reason : 'ok'))).toEqual(
      opens.map((folder) => (failing.includes(folder) ? 'io: refused' : 'ok')),
    );
    expect(host.sent('open_workspace')).toEqual([...(from === null ? [] : [from]), ...opens].map((path) => ({ path })));

    const id = shown.slice(1);
    expect(get(page.workspace.workspacePath)).toBe(shown);
    expect(page.storage.getItem('klov-pad:lastWorkspace')).toBe(shown);
    expect(tabIds(page)).toEqual([id]);
    expect(get(page.tabStore.activeTabId)).toBe(id);
    editAtEnd(page, id, { type: 'insert', text: '!' });
    expect(textOf(page, id)).toBe(`${id}~!`);
    await vi.advanceTimersByTimeAsync(1000);
    for (const folder of folders) {
      const tab = folder.slice(1);
      expect(host.sessionOf(folder), folder).toMatchObject({
        tabs: [{ noteId: tab, unsavedContent: folder === shown ? `${tab}~!` : `${tab}~` }],
        activeTab: tab,
      });
    }
  });
});
