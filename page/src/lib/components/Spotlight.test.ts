// @vitest-environment happy-dom
import { flushSync, mount, tick, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SearchHit } from '../client/ipc';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { get } from '../stores/observable';
import { revealRequest } from '../stores/reveal';
import { spotlightOpen } from '../stores/spotlight';
import { activeTabId, dropBuffer, openTabs, registerBuffer } from '../stores/tabs';
import { toastMessage } from '../stores/ui';
import { startKeyHandling } from '../ui/globalKeys';
import Spotlight from './Spotlight.svelte';

const { searchNotes, openNote } = vi.hoisted(() => ({ searchNotes: vi.fn(), openNote: vi.fn() }));
vi.mock('../client/ipc', () => ({ ipc: { searchNotes } }));
vi.mock('../flows/tabManager', () => ({ openNote }));

const hostHit = (id: string, title = `Note ${id}`): SearchHit => ({
  id,
  title,
  mtimeMs: 1,
  score: 2,
  snippet: { before: 'a ', matched: 'word', after: ' b', prefixEllipsis: true, suffixEllipsis: false },
});

/** A search answer the test releases when it likes. */
function pending() {
  let resolve!: (hits: SearchHit[]) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<SearchHit[]>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let component: ReturnType<typeof mount>;
let stopKeys: () => void;
// The editor's text area, which has the focus when the palette is asked for.
let editor: HTMLTextAreaElement;
beforeEach(() => {
  vi.useFakeTimers();
  editor = document.body.appendChild(document.createElement('textarea'));
  editor.focus();
  stopKeys = startKeyHandling(() => null);
  searchNotes.mockReset();
  // Opening shows the note's tab, as the tab manager does.
  openNote.mockReset().mockImplementation(async (id: string) => activeTabId.set(id));
  component = mount(Spotlight, { target: document.body });
});
afterEach(() => {
  spotlightOpen.set(false);
  flushSync();
  unmount(component);
  stopKeys();
  revealRequest.set(null);
  activeTabId.set(null);
  for (const t of get(openTabs)) dropBuffer(t.id);
  openTabs.set([]);
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const input = () => document.querySelector('input[placeholder="Search notes…"]') as HTMLInputElement;
const results = () => (document.querySelector('.results') as HTMLElement).textContent!.trim();
const rows = () => [...document.querySelectorAll('[role="option"]')] as HTMLElement[];
const highlighted = () => rows().findIndex((r) => r.getAttribute('aria-selected') === 'true');

function show() {
  spotlightOpen.set(true);
  flushSync();
}
function type(value: string) {
  input().value = value;
  input().dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}
function key(target: EventTarget, key: string) {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  flushSync();
  return e;
}
async function settle() {
  await vi.advanceTimersByTimeAsync(0);
  flushSync();
}

describe('search palette', () => {
  it('searches once, 120 ms after the last of three quick keys, and focuses its input when shown', async () => {
    searchNotes.mockResolvedValue([hostHit('a')]);
    show();
    await tick();
    expect(document.activeElement).toBe(input());
    expect(results()).toBe('Type to search titles and body.');
    type('w');
    await vi.advanceTimersByTimeAsync(50);
    type('wo');
    await vi.advanceTimersByTimeAsync(50);
    type('wor');
    await vi.advanceTimersByTimeAsync(119);
    expect(searchNotes).not.toHaveBeenCalled();
    expect(results()).toBe('Searching…');
    await vi.advanceTimersByTimeAsync(1);
    expect(searchNotes.mock.calls).toEqual([['wor', 30]]);
    await settle();
    expect(rows().map((r) => r.dataset.id)).toEqual(['a']);
    expect(rows()[0].textContent).toContain('Note a');
    expect(rows()[0].querySelector('mark')!.textContent).toBe('word');
    expect(rows()[0].textContent!.replace(/\s+/g, ' ').trim()).toBe('Note a …a word b');
  });

  it('marks where a snippet was cut on either side, and lists a hit without a snippet by its title alone', async () => {
    const cut = (prefixEllipsis: boolean, suffixEllipsis: boolean) => ({
      before: 'x ',
      matched: 'Word',
      after: ' y',
      prefixEllipsis,
      suffixEllipsis,
    });
    searchNotes.mockResolvedValue([
      { ...hostHit('a'), snippet: cut(false, false) },
      { ...hostHit('b'), snippet: cut(true, false) },
      { ...hostHit('c'), snippet: cut(false, true) },
      { ...hostHit('d'), snippet: cut(true, true) },
      { ...hostHit('e'), snippet: null },
    ]);
    show();
    type('word');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    expect(rows().map((r) => r.querySelector('.snippet')?.textContent ?? null)).toEqual([
      'x Word y',
      '…x Word y',
      'x Word y…',
      '…x Word y…',
      null,
    ]);
    expect(rows().map((r) => r.querySelector('mark')?.textContent ?? null)).toEqual(['Word', 'Word', 'Word', 'Word', null]);
  });

  it.each([
    // the input event after the key press by, the key released before it, the search's wait after the input
    [50, false, 70],
    [150, false, 0],
    [50, true, 120],
  ])('times the pause from the key press when its input comes %i ms later (released first: %s)', async (late, released, wait) => {
    searchNotes.mockResolvedValue([hostHit('a')]);
    show();
    key(input(), 'w');
    if (released) input().dispatchEvent(new KeyboardEvent('keyup', { key: 'w', bubbles: true }));
    await vi.advanceTimersByTimeAsync(late);
    type('w');
    if (wait > 0) {
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(searchNotes).not.toHaveBeenCalled();
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(searchNotes.mock.calls).toEqual([['w', 30]]);
  });

  it('drops the answer of a search that a newer one overtook', async () => {
    const two = pending();
    const three = pending();
    searchNotes.mockReturnValueOnce(two.promise).mockReturnValueOnce(three.promise);
    show();
    type('ab');
    await vi.advanceTimersByTimeAsync(120);
    type('abc');
    await vi.advanceTimersByTimeAsync(120);
    three.resolve([hostHit('new')]);
    await settle();
    two.resolve([hostHit('old')]);
    await settle();
    expect(rows().map((r) => r.dataset.id)).toEqual(['new']);
  });

  it('forgets a search closed by Escape or emptied before its answer', async () => {
    const late = pending();
    searchNotes.mockReturnValueOnce(late.promise);
    show();
    type('note');
    await vi.advanceTimersByTimeAsync(120);
    const e = key(input(), 'Escape');
    expect(e.defaultPrevented).toBe(true);
    expect(get(spotlightOpen)).toBe(false);
    expect(document.activeElement).toBe(editor);
    late.resolve([hostHit('a')]);
    await settle();
    show();
    expect(input().value).toBe('');
    expect(results()).toBe('Type to search titles and body.');
    type('n');
    expect(rows()).toEqual([]); // the late answer filled nothing
    type('');

    const slow = pending();
    searchNotes.mockReturnValueOnce(slow.promise);
    type('x');
    await vi.advanceTimersByTimeAsync(120);
    type('');
    await vi.advanceTimersByTimeAsync(120);
    slow.resolve([hostHit('a')]);
    await settle();
    expect(results()).toBe('Type to search titles and body.');
  });

  it('puts open notes first from their live text and drops host hits of open notes', async () => {
    registerBuffer('open-match', RopeBuffer.fromString('draft with the word in it'));
    registerBuffer('open-gone', RopeBuffer.fromString('the query was edited away'));
    openTabs.set([
      { id: 'open-gone', title: 'Gone', mode: 'rope', mtimeMs: 5 },
      { id: 'open-match', title: '', mode: 'rope', mtimeMs: 6 },
    ]);
    searchNotes.mockResolvedValue([hostHit('h1'), hostHit('open-gone'), hostHit('h2')]);
    show();
    type('Word');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    expect(rows().map((r) => r.dataset.id)).toEqual(['open-match', 'h1', 'h2']);
    expect(rows()[0].querySelector('.title')!.textContent).toBe('Untitled');
  });

  it('moves the highlight round the list and opens the hit at its first match', async () => {
    searchNotes.mockResolvedValue([hostHit('a'), hostHit('b'), hostHit('c')]);
    show();
    type('  word ');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    expect(searchNotes).toHaveBeenCalledWith('word', 30);
    expect(highlighted()).toBe(0);
    expect(key(input(), 'ArrowUp').defaultPrevented).toBe(true);
    expect(highlighted()).toBe(2);
    key(input(), 'ArrowDown');
    expect(highlighted()).toBe(0);
    key(input(), 'ArrowDown');
    expect(key(input(), 'Enter').defaultPrevented).toBe(true);
    await settle();
    expect(openNote).toHaveBeenCalledWith('b');
    expect(get(revealRequest)).toEqual({ id: 'b', query: 'word' });
    expect(get(spotlightOpen)).toBe(false);
  });

  it('does nothing on Enter without hits, and reports a failed search', async () => {
    searchNotes.mockRejectedValue(new Error('boom'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    show();
    key(input(), 'Enter');
    type('word');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    expect(get(toastMessage)).toBe('Search failed');
    expect(error).toHaveBeenCalledWith('search failed', expect.any(Error));
    expect(results()).toBe('No matches.');
    key(input(), 'Enter');
    await settle();
    expect(openNote).not.toHaveBeenCalled();
    expect(get(spotlightOpen)).toBe(true);
    error.mockRestore();
  });

  it("keeps the open tabs' live hits when the host's search fails, dropping only the host's hits", async () => {
    registerBuffer('open', RopeBuffer.fromString('a draft that holds the word'));
    openTabs.set([{ id: 'open', title: 'Draft', mode: 'rope', mtimeMs: 5 }]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    show();
    searchNotes.mockResolvedValueOnce([hostHit('h1')]);
    type('word');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    expect(rows().map((r) => r.dataset.id)).toEqual(['open', 'h1']);
    searchNotes.mockRejectedValueOnce(new Error('search query too long'));
    type('the word');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    expect(get(toastMessage)).toBe('Search failed');
    expect(rows().map((r) => r.dataset.id)).toEqual(['open']);
    expect(rows()[0].querySelector('mark')!.textContent).toBe('the word');
    expect(highlighted()).toBe(0);
    expect(results()).not.toContain('Searching…');
    error.mockRestore();
  });

  it('opens a clicked row, closes on a backdrop click, and keeps its list when only toggled', async () => {
    searchNotes.mockResolvedValue([hostHit('a'), hostHit('b')]);
    show();
    type('word');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    spotlightOpen.set(false);
    flushSync();
    show();
    expect(input().value).toBe('word');
    expect(rows()).toHaveLength(2);

    rows()[1].dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
    flushSync();
    expect(highlighted()).toBe(1);
    (document.querySelector('[role="dialog"]') as HTMLElement).click();
    expect(get(spotlightOpen)).toBe(true);
    rows()[1].click();
    await settle();
    expect(openNote).toHaveBeenCalledWith('b');

    // Selecting the query with the mouse and letting go past the panel keeps it; a click on the backdrop closes.
    show();
    const backdrop = document.querySelector('.backdrop') as HTMLElement;
    input().dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    backdrop.click();
    expect(get(spotlightOpen)).toBe(true);
    backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    backdrop.click();
    flushSync();
    expect(get(spotlightOpen)).toBe(false);
    // Closed without opening a note, it leaves the keys to the note that had them.
    expect(document.activeElement).toBe(editor);
  });

  it('leaves no reveal for a note that failed to open, nor a key time for the next showing', async () => {
    searchNotes.mockResolvedValue([hostHit('a')]);
    openNote.mockResolvedValue(undefined); // failed: the tab manager toasts and shows no tab
    show();
    key(input(), 'w');
    type('word');
    await vi.advanceTimersByTimeAsync(120);
    await settle();
    key(input(), 'Enter'); // the palette hides before the key's release
    await settle();
    expect(openNote).toHaveBeenCalledWith('a');
    expect(get(revealRequest)).toBeNull();

    // A change without a key (a paste from the menu) waits the whole pause.
    searchNotes.mockClear();
    show();
    type('other');
    await vi.advanceTimersByTimeAsync(119);
    expect(searchNotes).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(searchNotes).toHaveBeenCalledWith('other', 30);
  });
});
