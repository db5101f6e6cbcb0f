// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, TrashedNote } from '../client/ipc';
import { get } from '../stores/observable';
import { trashPanelOpen } from '../stores/trashPanel';
import { toastMessage } from '../stores/ui';
import { notes } from '../stores/workspace';
import { startKeyHandling } from '../ui/globalKeys';
import { overlay } from '../ui/overlays';
import TrashPanel from './TrashPanel.svelte';

const { listTrashedNotes, restoreNote, purgeTrashedNote } = vi.hoisted(() => ({
  listTrashedNotes: vi.fn(),
  restoreNote: vi.fn(),
  purgeTrashedNote: vi.fn(),
}));
vi.mock('../client/ipc', () => ({ ipc: { listTrashedNotes, restoreNote, purgeTrashedNote } }));

const DAY = 86_400_000;
const trashed = (id: string, title: string, daysAgo: number): TrashedNote => ({
  id,
  title,
  deletedAtMs: Date.now() - daysAgo * DAY,
  size: 3,
});

let component: ReturnType<typeof mount>;
let stopKeys: () => void;
// The editor's text area, which has the focus when the trash button is clicked.
let editor: HTMLTextAreaElement;
beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  for (const f of [listTrashedNotes, restoreNote, purgeTrashedNote]) f.mockReset();
  editor = document.body.appendChild(document.createElement('textarea'));
  editor.focus();
  stopKeys = startKeyHandling(() => null);
  component = mount(TrashPanel, { target: document.body });
});
afterEach(() => {
  trashPanelOpen.set(false);
  flushSync();
  unmount(component);
  stopKeys();
  notes.set([]);
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const body = () => (document.querySelector('.body') as HTMLElement | null)?.textContent?.replace(/\s+/g, ' ').trim();
const button = (row: number, label: string) =>
  [...document.querySelectorAll('li')[row].querySelectorAll('button')].find((b) => b.textContent!.trim() === label)!;
async function settle() {
  await vi.advanceTimersByTimeAsync(0);
  flushSync();
}
async function open() {
  trashPanelOpen.set(true);
  flushSync();
  await settle();
}

describe('trash panel', () => {
  it('loads on every opening and lists the notes with their days left', async () => {
    let answer!: (list: TrashedNote[]) => void;
    listTrashedNotes.mockReturnValueOnce(new Promise((r) => (answer = r)));
    trashPanelOpen.set(true);
    flushSync();
    expect(body()).toBe('Loading…');
    answer([trashed('a', 'Fresh', 0), trashed('b', '', 29.5), trashed('c', 'Old', 30)]);
    await settle();
    expect(document.querySelector('.note')!.textContent).toBe('Trashed notes are kept for 30 days.');
    expect([...document.querySelectorAll('li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim())).toEqual([
      'Fresh 30 days left Restore Delete',
      'Untitled 1 days left Restore Delete',
      'Old 0 days left Restore Delete',
    ]);
    expect(document.querySelector('[role="dialog"]')!.getAttribute('aria-label')).toBe('Trash');

    listTrashedNotes.mockResolvedValueOnce([]);
    trashPanelOpen.set(false);
    await open();
    expect(body()).toBe('Trash is empty.');
    expect(listTrashedNotes).toHaveBeenCalledTimes(2);
  });

  it('restores a note into the sidebar and deletes another for good without a question', async () => {
    listTrashedNotes.mockResolvedValueOnce([trashed('a', 'A', 1), trashed('b', 'B', 2)]);
    await open();
    const back: Note = { id: 'a', title: 'A', createdMs: 1, mtimeMs: Date.now(), size: 3 };
    restoreNote.mockResolvedValueOnce(back);
    listTrashedNotes.mockResolvedValueOnce([trashed('b', 'B', 2)]);
    button(0, 'Restore').click();
    await settle();
    expect(restoreNote).toHaveBeenCalledWith('a');
    expect(get(notes)).toEqual([back]);
    expect(get(toastMessage)).toBe('Restored');
    expect(document.querySelectorAll('li')).toHaveLength(1);

    purgeTrashedNote.mockResolvedValueOnce(null);
    listTrashedNotes.mockResolvedValueOnce([]);
    button(0, 'Delete').click();
    await settle();
    expect(purgeTrashedNote).toHaveBeenCalledWith('b');
    expect(get(toastMessage)).toBe('Deleted permanently');
    expect(body()).toBe('Trash is empty.');
  });

  it('keeps the list as it was when a load, a restore or a delete fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    listTrashedNotes.mockResolvedValueOnce([trashed('a', 'A', 1)]);
    await open();
    restoreNote.mockRejectedValueOnce(new Error('no'));
    button(0, 'Restore').click();
    await settle();
    expect(get(toastMessage)).toBe('Restore failed');
    purgeTrashedNote.mockRejectedValueOnce(new Error('no'));
    button(0, 'Delete').click();
    await settle();
    expect(get(toastMessage)).toBe('Delete failed');
    trashPanelOpen.set(false);
    listTrashedNotes.mockRejectedValueOnce(new Error('no'));
    await open();
    expect(get(toastMessage)).toBe('Failed to load trash');
    expect(document.querySelectorAll('li')).toHaveLength(1);
    expect(error).toHaveBeenCalledTimes(3);
    error.mockRestore();
  });

  it('closes on ×, on the backdrop and on Escape, but not on a click inside', async () => {
    listTrashedNotes.mockResolvedValue([]);
    const ways = [
      () => (document.querySelector('button[aria-label="Close"]') as HTMLElement).click(),
      () => {
        const backdrop = document.querySelector('.backdrop') as HTMLElement;
        backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
        backdrop.click();
      },
      () => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })),
    ];
    for (const close of ways) {
      await open();
      const dialog = document.querySelector('[role="dialog"]') as HTMLElement;
      expect(document.activeElement).toBe(dialog);
      dialog.click();
      expect(get(trashPanelOpen)).toBe(true);
      close();
      flushSync();
      expect(get(trashPanelOpen)).toBe(false);
      // The keys are the note's again.
      expect(document.activeElement).toBe(editor);
    }
  });

  it('keeps the keys from the editor behind it', async () => {
    listTrashedNotes.mockResolvedValue([]);
    const reached = vi.fn();
    editor.addEventListener('keydown', reached);
    await open();
    const e = new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true });
    editor.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(reached).not.toHaveBeenCalled();
  });

  it('leaves Escape to the palette drawn over it', async () => {
    listTrashedNotes.mockResolvedValue([]);
    await open();
    const palette = document.body.appendChild(document.createElement('input'));
    const end = overlay({ holdsKeys: false, above: true, onKey: (e) => e.key === 'Escape' && (end(), true) })(palette) as () => void;
    const escape = () => {
      const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      document.activeElement!.dispatchEvent(e);
      flushSync();
    };
    escape();
    expect(get(trashPanelOpen)).toBe(true);
    expect(document.activeElement).toBe(document.querySelector('[role="dialog"]'));
    escape();
    expect(get(trashPanelOpen)).toBe(false);
  });
});
