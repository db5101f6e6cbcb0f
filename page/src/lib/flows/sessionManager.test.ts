import { describe, expect, it, vi } from 'vitest';
import { type FlowTest, eachFlowTest } from '../../../tests/eachFlowTest';
import { type FakeHost, storedTab } from '../../../tests/fakeBackend';
import { type Page, startPage } from '../../../tests/startPage';
import type { Pos } from '../editor/buffer/Buffer';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { firstLineTitle } from '../rules/title';
import { get } from '../stores/observable';

let host: FakeHost;
let errors: FlowTest['errors'];
eachFlowTest((test) => ({ host, errors } = test));

/** Types `text` one unit per key press from `at`, `gapMs` apart. */
async function typeAt(page: Page, id: string, at: Pos, text: string, gapMs = 50): Promise<void> {
  const buffer = page.tabStore.getBuffer(id)!;
  let { line, col } = at;
  for (let i = 0; i < text.length; i++) {
    if (i > 0) await vi.advanceTimersByTimeAsync(gapMs);
    buffer.applyEdit({ kind: 'insert', at: { line, col }, text: text[i] });
    [line, col] = text[i] === '\n' ? [line + 1, 0] : [line, col + 1];
  }
}

/** A page with the notes open in tabs and the automatic flushes running; the commands of getting there are forgotten. */
async function pageWith(notes: Record<string, string>): Promise<Page> {
  for (const [id, content] of Object.entries(notes)) host.addNote(id, content);
  const page = await startPage(host);
  await page.tabs.loadWorkspace('/w');
  for (const id of Object.keys(notes)) await page.tabs.openNote(id);
  page.session.startSessionAutoflush();
  await vi.advanceTimersByTimeAsync(1000);
  host.calls.length = 0;
  return page;
}

const isDirty = (page: Page, id: string) => get(page.tabStore.dirtyTabs).has(id);

describe('automatic saves while typing', () => {
  it('sends one session 200 ms and one tab state 300 ms after the typing pauses, with one undo group', async () => {
    const page = await pageWith({ a: 'hello', b: 'other' });
    await typeAt(page, 'a', { line: 0, col: 5 }, ' world');
    expect(host.calls).toEqual([]);

    await vi.advanceTimersByTimeAsync(199);
    expect(host.sentSessions()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const [session] = host.sentSessions();
    expect(host.sentSessions()).toHaveLength(1);
    expect(session.tabs.map((t) => [t.noteId, t.position, t.unsavedContent])).toEqual([
      ['a', 0, 'hello world'],
      ['b', 1, null],
    ]);
    expect(session.activeTab).toBe('b');

    await vi.advanceTimersByTimeAsync(99);
    expect(host.sentTabStates()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.sentTabStates()).toHaveLength(1);
    const [state] = host.sentTabStates();
    expect(state).toMatchObject({ noteId: 'a', position: 0, unsavedContent: 'hello world' });
    const log = JSON.parse(state.undoLog!);
    expect(log.undoStack).toHaveLength(1);
    expect(log.undoStack[0]).toHaveLength(6);
    expect(get(page.tabStore.openTabs)[0].title).toBe('hello world');
    expect(get(page.workspace.notes).find((n) => n.id === 'a')?.title).toBe('hello world');

    await vi.advanceTimersByTimeAsync(5000);
    expect(host.calls).toHaveLength(2);
  });

  it('ends an undo group at a pause of 250 ms', async () => {
    const page = await pageWith({ a: '' });
    await typeAt(page, 'a', { line: 0, col: 0 }, 'ab');
    await vi.advanceTimersByTimeAsync(250);
    await typeAt(page, 'a', { line: 0, col: 2 }, 'cd');
    const buffer = page.tabStore.getBuffer('a')!;
    buffer.undo();
    expect(buffer.toString()).toBe('ab');
  });

  it('makes the tab clean again when undo comes back to the text on disk', async () => {
    const page = await pageWith({ a: 'one\ntwo' });
    const buffer = page.tabStore.getBuffer('a')!;
    await typeAt(page, 'a', { line: 1, col: 3 }, '\nthree');
    expect(isDirty(page, 'a')).toBe(true);
    await vi.advanceTimersByTimeAsync(300);
    expect(host.sentTabStates().at(-1)?.unsavedContent).toBe('one\ntwo\nthree');

    buffer.undo();
    expect(buffer.toString()).toBe('one\ntwo');
    expect(isDirty(page, 'a')).toBe(false);
    await vi.advanceTimersByTimeAsync(300);
    expect(host.sentTabStates().at(-1)?.unsavedContent).toBeNull();
  });

  it.each([
    [19.5, 20],
    [19.49, 19],
    [0.5, 1],
    [1200, 1200],
  ])('sends a scroll offset of %s px as %s', async (top, sent) => {
    const page = await pageWith({ a: 'x' });
    page.session.updateScroll('a', top);
    expect(page.session.getTabRuntime('a')?.scrollTop).toBe(top);
    await vi.advanceTimersByTimeAsync(300);
    expect(host.sentTabStates().map((t) => t.scrollTop)).toEqual([sent]);
  });

  it('stores a caret or scroll report only when it changed', async () => {
    const page = await pageWith({ a: 'x\ny' });
    page.session.updateCursor('a', 0, 0);
    page.session.updateScroll('a', 0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.calls).toEqual([]);

    page.session.updateCursor('a', 1, 1);
    await vi.advanceTimersByTimeAsync(300);
    expect(host.sentTabStates().map((t) => [t.cursorLine, t.cursorCol])).toEqual([[1, 1]]);
    expect(page.session.getTabRuntime('a')).toEqual({ cursorLine: 1, cursorCol: 1, scrollTop: 0 });
    expect(page.session.getTabRuntime('missing')).toBeNull();
  });

  it('writes failed automatic saves to the console only', async () => {
    const page = await pageWith({ a: '' });
    host.failing.add('save_tab_state').add('save_session');
    await typeAt(page, 'a', { line: 0, col: 0 }, 'x');
    await vi.advanceTimersByTimeAsync(300);
    expect(errors.mock.calls.map((c) => c[0])).toEqual(['saveSession failed', 'saveTabState failed']);
    expect(get(page.ui.toastMessage)).toBeNull();
  });
});

describe('quitting right after typing', () => {
  it('flushAllNow sends every tab and the session at once and resolves only when all are answered', async () => {
    const page = await pageWith({ a: '', b: '' });
    await typeAt(page, 'a', { line: 0, col: 0 }, 'typed in a', 10);
    await typeAt(page, 'b', { line: 0, col: 0 }, 'typed in b', 10);
    host.hold();
    let done = false;
    const flushed = page.session.flushAllNow().then(() => (done = true));

    expect(host.sentTabStates().map((t) => [t.noteId, t.unsavedContent])).toEqual([
      ['a', 'typed in a'],
      ['b', 'typed in b'],
    ]);
    expect(host.sentSessions().map((s) => s.tabs.map((t) => t.unsavedContent))).toEqual([['typed in a', 'typed in b']]);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);

    host.release();
    await flushed;
    // The pending timers were spent: nothing is sent again.
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.calls).toHaveLength(3);
  });

  it('flushAllNow resolves when requests fail, and logs them', async () => {
    const page = await pageWith({ a: '' });
    await typeAt(page, 'a', { line: 0, col: 0 }, 'x');
    host.failing.add('save_tab_state').add('save_session');
    await expect(page.session.flushAllNow()).resolves.toBeUndefined();
    expect(errors.mock.calls.map((c) => c[0]).sort()).toEqual(['saveSession failed', 'saveTabState failed']);
  });

  it('flushes everything when the page goes away, until the triggers are removed', async () => {
    host.addNote('a', '');
    const page = await startPage(host);
    await page.tabs.loadWorkspace('/w');
    await page.tabs.openNote('a');
    const stop = page.session.startSessionAutoflush();
    host.calls.length = 0;
    window.dispatchEvent(new Event('pagehide'));
    expect(host.calls.map((c) => c.cmd)).toEqual(['save_tab_state', 'save_session']);

    stop();
    host.calls.length = 0;
    window.dispatchEvent(new Event('pagehide'));
    page.tabStore.activeTabId.set(null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.calls).toEqual([]);
  });

  it('sends the active tab at once whenever it changes', async () => {
    const page = await pageWith({ a: '', b: '' });
    page.tabStore.activeTabId.set('a');
    page.tabStore.activeTabId.set('a');
    page.tabStore.activeTabId.set(null);
    expect(host.sent('set_active_tab')).toEqual([{ active: 'a' }, { active: null }]);
  });
});

describe('the stored session is written only once the page has read it back', () => {
  it('sends no session and no active tab before a workspace is loaded, not even when the page goes away', async () => {
    host.addNote('a', 'text');
    host.session = { tabs: [storedTab('a', { position: 0 })], activeTab: 'a' };
    const page = await startPage(host);
    page.session.startSessionAutoflush();
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new Event('pagehide'));
    await vi.advanceTimersByTimeAsync(0);
    expect(host.calls.map((c) => c.cmd)).toEqual([]);
    expect(host.session.tabs.map((t) => t.noteId)).toEqual(['a']);
  });

  it('sends no partial session while the stored tabs are restored, and the whole one after', async () => {
    host.addNote('a', 'first');
    host.addNote('b', 'second');
    host.session = { tabs: [storedTab('a', { position: 0 }), storedTab('b', { position: 1 })], activeTab: 'b' };
    const page = await startPage(host);
    page.session.startSessionAutoflush();
    let loaded = false;
    let callsBeforeLoaded = 0;
    host.hold();
    const loading = page.tabs.loadWorkspace('/w').then(() => {
      loaded = true;
      callsBeforeLoaded = host.calls.length;
    });
    while (!loaded) {
      // Each answer let through restores one more tab; flush timers and a page hide come in between.
      host.release();
      host.hold();
      await vi.advanceTimersByTimeAsync(300);
      if (!loaded) window.dispatchEvent(new Event('pagehide'));
    }
    host.release();
    await loading;
    const beforeLoaded = host.calls.slice(0, callsBeforeLoaded).map((c) => c.cmd);
    expect(beforeLoaded.filter((cmd) => cmd === 'save_session' || cmd === 'set_active_tab')).toEqual([]);
    expect(beforeLoaded).toContain('save_tab_state');
    await vi.advanceTimersByTimeAsync(200);
    expect(host.sentSessions().map((s) => [s.tabs.map((t) => t.noteId), s.activeTab])).toEqual([[['a', 'b'], 'b']]);
  });
});

// A small random generator, so that a failing sequence can be replayed from its seed.
function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('dirty mark and live title without joining the text', () => {
  // Few distinct lines, so that many lines are equal to each other and to lines elsewhere on disk.
  const pieces = ['', 'a', 'b', 'ab', '\n', '\n', 'a\n', '\nb', '\n\n'];

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('follow the whole-text rule over random edits, undo and redo (seed %i)', async (seed) => {
    const next = random(seed);
    const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
    const disk = 'a\nb\n\na\nab\nb';
    host.addNote('a', disk);
    const page = await pageWith({});
    await page.tabs.openNote('a');
    const buffer = page.tabStore.getBuffer('a')!;
    let diskText = disk;
    const somewhere = (): Pos => {
      // The first and the last line often: the bounds of the known-equal head and tail.
      const line = pick([0, buffer.lineCount - 1, Math.floor(next() * buffer.lineCount)]);
      return { line, col: Math.floor(next() * (buffer.getLine(line).length + 1)) };
    };

    for (let step = 0; step < 400; step++) {
      const roll = next();
      if (roll < 0.35) buffer.applyEdit({ kind: 'insert', at: somewhere(), text: pick(pieces) });
      else if (roll < 0.55) buffer.applyEdit({ kind: 'delete', from: somewhere(), to: somewhere() });
      else if (roll < 0.7) buffer.undo();
      else if (roll < 0.8) buffer.redo();
      else if (roll < 0.9) {
        // One line typed back to its text on disk, in any order, not by undo.
        const line = Math.floor(next() * buffer.lineCount);
        buffer.applyEdit({ kind: 'delete', from: { line, col: 0 }, to: { line, col: buffer.getLine(line).length } });
        buffer.applyEdit({ kind: 'insert', at: { line, col: 0 }, text: diskText.split('\n')[line] ?? '' });
      } else if (roll < 0.93) {
        diskText = buffer.toString();
        page.session.markTabDiskContent('a', diskText);
      } else if (roll < 0.96) {
        // Many undos in a row lead back to the text on disk.
        while (buffer.undo());
      } else {
        await page.session.saveTabStateImmediate('a');
        const text = buffer.toString();
        expect(host.sentTabStates().at(-1)?.unsavedContent).toBe(text === diskText ? null : text);
      }
      const text = buffer.toString();
      expect(isDirty(page, 'a'), `step ${step}`).toBe(text !== diskText);
      expect(get(page.tabStore.openTabs)[0].title).toBe(firstLineTitle(text));
    }
  });

  it('reads only the changed lines again when Enter and BackSpace at the top of a long note leave it as on disk', async () => {
    const lines = Array.from({ length: 10_000 }, (_, i) => `line ${i}`);
    const page = await pageWith({ a: lines.join('\n') });
    const buffer = page.tabStore.getBuffer('a')!;
    const reads = vi.spyOn(buffer, 'getLine');
    for (let k = 0; k < 10; k++) {
      buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 2 }, text: '\n' });
      expect(isDirty(page, 'a')).toBe(true);
      buffer.applyEdit({ kind: 'delete', from: { line: 0, col: 2 }, to: { line: 1, col: 0 } });
      expect(isDirty(page, 'a')).toBe(false);
    }
    // The edits themselves and the title read a few lines each; a walk to the end would read 10,000.
    expect(reads.mock.calls.length).toBeLessThan(200);
  });

  it('reads only the changed lines while a change far from the typing keeps a long note unlike its disk text', async () => {
    const lines = Array.from({ length: 10_000 }, (_, i) => `line ${i}`);
    const page = await pageWith({ a: lines.join('\n') });
    const buffer = page.tabStore.getBuffer('a')!;
    buffer.applyEdit({ kind: 'insert', at: { line: 1, col: 0 }, text: 'x' });
    const reads = vi.spyOn(buffer, 'getLine');
    const last = lines.length - 1;
    for (let k = 0; k < 10; k++) {
      // A letter and BackSpace at the end, after the change; Enter and BackSpace above it; a letter and
      // BackSpace in the middle, which moves no line.
      buffer.applyEdit({ kind: 'insert', at: { line: last, col: 3 }, text: 'a' });
      buffer.applyEdit({ kind: 'delete', from: { line: last, col: 3 }, to: { line: last, col: 4 } });
      buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 2 }, text: '\n' });
      buffer.applyEdit({ kind: 'delete', from: { line: 0, col: 2 }, to: { line: 1, col: 0 } });
      buffer.applyEdit({ kind: 'insert', at: { line: 5000, col: 1 }, text: 'b' });
      buffer.applyEdit({ kind: 'delete', from: { line: 5000, col: 1 }, to: { line: 5000, col: 2 } });
      expect(isDirty(page, 'a')).toBe(true);
    }
    // A walk from the end to the change would read 10,000 lines at each BackSpace.
    expect(reads.mock.calls.length).toBeLessThan(400);
    // The changed line itself typed back: the note is as on disk again.
    buffer.applyEdit({ kind: 'delete', from: { line: 1, col: 0 }, to: { line: 1, col: 1 } });
    expect(isDirty(page, 'a')).toBe(false);
  });

  it('has the session flush follow every keystroke, and tells the tab list and the note list only of a new title', async () => {
    const page = await pageWith({ a: 'Title\nbody' });
    let tabNotices = 0;
    let noteNotices = 0;
    page.tabStore.openTabs.subscribe(() => tabNotices++);
    page.workspace.notes.subscribe(() => noteNotices++);
    // Each key puts the flush off again: it comes 200 ms after the last one.
    await typeAt(page, 'a', { line: 1, col: 4 }, 'xyz', 150);
    await vi.advanceTimersByTimeAsync(199);
    expect(host.sentSessions()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.sentSessions().map((s) => s.tabs[0].unsavedContent)).toEqual(['Title\nbodyxyz']);
    expect([tabNotices, noteNotices]).toEqual([1, 1]);
    await typeAt(page, 'a', { line: 0, col: 5 }, 's', 10);
    expect([tabNotices, noteNotices]).toEqual([2, 2]);
    expect(get(page.tabStore.openTabs)[0].title).toBe('Titles');
    expect(get(page.workspace.notes).find((n) => n.id === 'a')?.title).toBe('Titles');
    await vi.advanceTimersByTimeAsync(200);
    expect(host.sentSessions().map((s) => s.tabs[0].unsavedContent)).toEqual(['Title\nbodyxyz', 'Titles\nbodyxyz']);
  });
});

describe('textFingerprint', () => {
  it('tells texts apart that differ in one unit, in order or in length', async () => {
    const { textFingerprint } = await import('./sessionManager');
    const texts = ['', 'a', 'b', 'ab', 'ba', 'a\n', '\na', 'a'.repeat(1000), `${'a'.repeat(999)}b`, '\u{1F600}', '\uD83D'];
    expect(new Set(texts.map(textFingerprint)).size).toBe(texts.length);
    expect(textFingerprint('same text')).toBe(textFingerprint(['same', 'text'].join(' ')));
  });

  it('keeps a history only on the text it was recorded on', async () => {
    const { restoreUndoLog, textFingerprint } = await import('./sessionManager');
    const recorded = RopeBuffer.fromString('abc');
    recorded.applyEdit({ kind: 'insert', at: { line: 0, col: 3 }, text: 'd' });
    const log = JSON.stringify({ ...recorded.serialize(), fingerprint: textFingerprint('abcd') });
    // The file's text when the tab was clean, or null for a tab restored from its unsaved text.
    const cases: [string | null, boolean][] = [
      ['abcd', true],
      ['xbcd', false],
      [null, true],
    ];
    for (const [fileText, kept] of cases) {
      const buffer = RopeBuffer.fromString(fileText ?? 'unsaved text');
      restoreUndoLog(buffer, log, fileText);
      expect(buffer.undo() !== null).toBe(kept);
    }
  });
});
