// The page's open documents: showing an opened workspace and restoring its tabs, opening, creating, saving,
// closing and deleting notes. A note file is written only by an explicit save; everything else is the
// session's. The order of the opens, and whether a read is still of the workspace shown, is workspaceOpen's.

import { type Note, type OpenWorkspaceResult, type SessionTab, host } from '../client/ipc';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { confirmClose } from '../stores/confirmClose';
import { get } from '../stores/observable';
import { readStored, writeStored } from '../stores/storage';
import {
  type OpenTab,
  activeTabId,
  dirtyTabs,
  dropBuffer,
  getBuffer,
  markDirty,
  openTabs,
  registerBuffer,
} from '../stores/tabs';
import { selectedNoteIds, selectionAnchor, toast } from '../stores/ui';
import { noteById, notes, removeNote, setNoteTitle, touchNote, upsertNote, workspacePath } from '../stores/workspace';
import { afterNextFrame } from '../ui/frames';
import {
  attachBufferAutosave,
  detachBufferAutosave,
  diskTitle,
  markTabDiskContent,
  restoreInStoredPlaces,
  restoreTabPlace,
  restoreUndoLog,
  saveTabStateImmediate,
  scheduleSessionFlush,
} from './sessionManager';
import { currentSince, hostMovesSoFar, madeInCurrentWorkspace, opensAnswered, openWorkspace } from './workspaceOpen';

export const LAST_WORKSPACE_KEY = 'klov-pad:lastWorkspace';

// Reads of a note that will add its tab. A second open of the same note waits for the first instead of
// passing the tab-list check while the first still reads, which would give the note two tabs.
const opening = new Map<string, Promise<void>>();

function track(id: string, run: Promise<void>): Promise<void> {
  opening.set(id, run.catch(() => {}).finally(() => opening.delete(id)));
  return run;
}

function findTab(id: string): OpenTab | undefined {
  return get(openTabs).find((t) => t.id === id);
}

function titleOf(id: string): string {
  return noteById(id)?.title ?? 'Untitled';
}

function appendTab(tab: OpenTab): void {
  openTabs.update((list) => [...list, tab]);
}

/** Opens the workspace at `path` and shows its notes and its stored tabs, unless a later open supersedes it. */
export function loadWorkspace(path: string): Promise<void> {
  return openWorkspace(path, showWorkspace);
}

async function showWorkspace(answer: OpenWorkspaceResult, stillCurrent: () => Promise<boolean>): Promise<void> {
  workspacePath.set(answer.root);
  writeStored(LAST_WORKSPACE_KEY, answer.root);
  notes.set(answer.notes);
  // The previous workspace keeps its stored session: reopening it brings these tabs back.
  for (const tab of get(openTabs)) {
    detachBufferAutosave(tab.id);
    dropBuffer(tab.id);
    markDirty(tab.id, false);
  }
  openTabs.set([]);
  activeTabId.set(null);
  // The active tab is read first and shown at once, so that its text is up while the others are read (20
  // notes of 1 MB take seconds); each tab still takes its stored place in the list. The others are read only
  // once the frame showing it is drawn: each of their large answers holds the page for tens of ms.
  const { tabs: storedTabs, activeTab } = answer.session;
  const rank = new Map(storedTabs.map((t) => [t.noteId, t.position]));
  restoreInStoredPlaces(rank);
  const order = [...storedTabs.filter((t) => t.noteId === activeTab), ...storedTabs.filter((t) => t.noteId !== activeTab)];
  let shown = false;
  for (const stored of order) {
    try {
      await openNoteFromSession(stored, rank, stillCurrent);
    } catch (err) {
      console.error('restore tab failed', stored.noteId, err);
    }
    if (!(await stillCurrent())) return;
    if (stored.noteId === activeTab && findTab(activeTab)) {
      activeTabId.set(activeTab);
      shown = true;
      if (order.length > 1) await afterNextFrame();
      if (!(await stillCurrent())) return;
    }
  }
  if (activeTab !== null && !shown) activeTabId.set(activeTab);
}

async function openNoteFromSession(
  stored: SessionTab,
  rank: Map<string, number>,
  stillCurrent: () => Promise<boolean>,
): Promise<void> {
  const id = stored.noteId;
  // Deleted since the session was stored, or already opened by the user while earlier tabs were restored.
  if (!noteById(id) || findTab(id) || opening.has(id)) return;
  await track(id, restoreTab(stored, rank, stillCurrent));
}

/** Puts a restored tab before the first tab that comes after it in the stored order (tabs opened meanwhile last). */
function placeRestoredTab(tab: OpenTab, rank: Map<string, number>): void {
  const own = rank.get(tab.id) ?? Infinity;
  openTabs.update((list) => {
    const at = list.findIndex((t) => (rank.get(t.id) ?? Infinity) > own);
    return at < 0 ? [...list, tab] : [...list.slice(0, at), tab, ...list.slice(at)];
  });
}

async function restoreTab(
  stored: SessionTab,
  rank: Map<string, number>,
  stillCurrent: () => Promise<boolean>,
): Promise<void> {
  const id = stored.noteId;
  const file = await host.readNote(id);
  if (!(await stillCurrent())) return;
  const text = stored.unsavedContent ?? file.content;
  const buffer = RopeBuffer.fromString(text, id, file.mtimeMs);
  restoreUndoLog(buffer, stored.undoLog, stored.unsavedContent === null ? file.content : null);
  registerBuffer(id, buffer);
  placeRestoredTab(
    {
      id,
      title: titleOf(id),
      mode: 'rope',
      mtimeMs: file.mtimeMs,
      initialCursor: { line: stored.cursorLine, col: stored.cursorCol },
      initialScroll: stored.scrollTop,
    },
    rank,
  );
  attachBufferAutosave(id, buffer, file.content, text);
  restoreTabPlace(id, stored.cursorLine, stored.cursorCol, stored.scrollTop);
}

export async function openNote(id: string): Promise<void> {
  if (!findTab(id)) await (opening.get(id) ?? track(id, readIntoTab(id)));
  if (findTab(id)) activeTabId.set(id);
}

async function readIntoTab(id: string): Promise<void> {
  const moves = hostMovesSoFar();
  try {
    const file = await host.readNote(id);
    // Another workspace was opened meanwhile: the note is not one of those it shows.
    if (!(await currentSince(moves))) return;
    const buffer = RopeBuffer.fromString(file.content, id, file.mtimeMs);
    registerBuffer(id, buffer);
    appendTab({ id, title: titleOf(id), mode: 'rope', mtimeMs: file.mtimeMs });
    attachBufferAutosave(id, buffer, file.content, file.content);
  } catch (err) {
    console.error(err);
    toast('Failed to open note');
  }
}

/** True when a workspace is open afterwards, false when the user cancelled the picker. */
export async function ensureWorkspace(): Promise<boolean> {
  if (get(workspacePath) !== null) return true;
  const last = readStored(LAST_WORKSPACE_KEY);
  if (last) {
    try {
      await loadWorkspace(last);
      return true;
    } catch (err) {
      console.error('restore last workspace failed', err);
    }
  }
  const picked = await host.pickWorkspace();
  if (picked === null) return false;
  await loadWorkspace(picked);
  return true;
}

/**
 * True when the note was made in the workspace shown; `beforeShown` hears its id before its tab shows. A note
 * made in a workspace the page left meanwhile gets no tab. Either way the answer waits for the opens asked
 * for meanwhile, so that whatever was typed for the note goes back to the tabs of the workspace then shown.
 */
export async function createAndOpenNote(beforeShown?: (id: string) => void): Promise<boolean> {
  if (!(await ensureWorkspace())) return false;
  const moves = hostMovesSoFar();
  let note: Note;
  try {
    note = await host.createNote();
  } catch (err) {
    await opensAnswered();
    throw err;
  }
  if (!(await madeInCurrentWorkspace(note.id, moves))) return false;
  upsertNote(note);
  const buffer = RopeBuffer.fromString('', note.id, note.mtimeMs);
  registerBuffer(note.id, buffer);
  beforeShown?.(note.id);
  appendTab({ id: note.id, title: note.title, mode: 'rope', mtimeMs: note.mtimeMs, neverSaved: true });
  activeTabId.set(note.id);
  attachBufferAutosave(note.id, buffer, '', '');
  scheduleSessionFlush();
  return true;
}

/** True when the note file was written. */
export async function saveTab(id: string): Promise<boolean> {
  const buffer = getBuffer(id);
  const tab = findTab(id);
  if (!buffer || !tab) return false;
  // Text typed while the write is under way is not in the file: the tab stays dirty with it.
  const text = buffer.toString();
  try {
    const note = await host.writeNote(id, text, tab.mtimeMs);
    touchNote(note.id, note.title, note.mtimeMs, note.size);
    openTabs.update((list) =>
      list.map((t) => (t.id === id ? { ...t, title: note.title, mtimeMs: note.mtimeMs, neverSaved: false } : t)),
    );
    buffer.markSaved(note.mtimeMs);
    markTabDiskContent(id, text);
    void saveTabStateImmediate(id);
    toast('Saved');
    return true;
  } catch (err) {
    console.error(err);
    toast('Save failed');
    return false;
  }
}

export async function saveActive(): Promise<void> {
  const id = get(activeTabId);
  if (id !== null) await saveTab(id);
}

async function closeTabForce(id: string): Promise<void> {
  // The row showed the live title of the tab's text; without the tab, the file's text is the note's again.
  const title = diskTitle(id);
  const note = noteById(id);
  if (title !== null && note && note.title !== title) setNoteTitle(id, title);
  detachBufferAutosave(id);
  dropBuffer(id);
  openTabs.update((list) => list.filter((t) => t.id !== id));
  markDirty(id, false);
  if (get(activeTabId) === id) {
    const rest = get(openTabs);
    activeTabId.set(rest.length > 0 ? rest[rest.length - 1].id : null);
  }
  try {
    await host.removeTabState(id);
  } catch (err) {
    console.error('remove tab state failed', err);
  }
}

/** A note created and never saved leaves nothing behind when its tab is closed without saving. */
async function discardNeverSaved(id: string): Promise<void> {
  await closeTabForce(id);
  try {
    await host.hardDeleteNote(id);
    removeNote(id);
  } catch (err) {
    console.error('hard delete never-saved note failed', id, err);
  }
  scheduleSessionFlush();
}

export async function closeNoteTab(id: string): Promise<void> {
  const tab = findTab(id);
  const neverSaved = tab?.neverSaved === true;
  const buffer = getBuffer(id);
  if (neverSaved && buffer?.lineCount === 1 && buffer.getLine(0) === '') {
    await discardNeverSaved(id);
    return;
  }
  // A never-saved note's disk text is empty, so one that holds text is dirty and is asked about too.
  if (get(dirtyTabs).has(id)) {
    confirmClose.set({
      id,
      title: tab?.title ?? 'Untitled',
      onSave: async () => {
        if (await saveTab(id)) await closeTabForce(id);
      },
      onDiscard: () => (neverSaved ? discardNeverSaved(id) : closeTabForce(id)),
    });
    return;
  }
  await closeTabForce(id);
}

export async function deleteNotes(ids: string[]): Promise<void> {
  const open = new Set(get(openTabs).map((t) => t.id));
  for (const id of ids) {
    if (open.has(id)) await closeTabForce(id);
    try {
      await host.deleteNote(id);
      removeNote(id);
    } catch (err) {
      console.error('delete note failed', id, err);
      toast('Failed to delete note');
    }
  }
  selectedNoteIds.set(new Set());
  selectionAnchor.set(null);
  scheduleSessionFlush();
}
