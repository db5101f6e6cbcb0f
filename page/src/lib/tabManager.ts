// The page's open documents: opening a workspace and restoring its tabs, opening, creating, saving, closing
// and deleting notes. A note file is written only by an explicit save; everything else is the session's.

import { RopeBuffer } from './editor/buffer/RopeBuffer';
import { afterNextFrame } from './frames';
import { type Note, type OpenWorkspaceResult, type SessionTab, host } from './ipc';
import {
  attachBufferAutosave,
  detachBufferAutosave,
  diskTitle,
  endHold,
  flushAllNow,
  holdSaves,
  markTabDiskContent,
  restoreInStoredPlaces,
  restoreTabPlace,
  restoreUndoLog,
  saveTabStateImmediate,
  scheduleSessionFlush,
  setSessionLoaded,
} from './sessionManager';
import { readStored, writeStored } from './storage';
import { confirmClose } from './stores/confirmClose';
import { get } from './stores/observable';
import {
  type OpenTab,
  activeTabId,
  dirtyTabs,
  dropBuffer,
  getBuffer,
  markDirty,
  openTabs,
  registerBuffer,
} from './stores/tabs';
import { selectedNoteIds, selectionAnchor, toast } from './stores/ui';
import { noteById, notes, removeNote, setNoteTitle, touchNote, upsertNote, workspacePath } from './stores/workspace';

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

// Opening workspaces: the host is asked one open at a time, and only the latest open is shown. Two opens that
// overlap (the remembered workspace still opening at start when the user picks another) would otherwise
// leave the page showing one workspace, or a mix of both tabs, while the host holds the other.
//
// The host writes every save into the workspace it has open, and it may switch before its answer to the
// open arrives: the open waits until every tab and the session were stored into the workspace shown, and
// the saves are held until the answer. An open that moved the host elsewhere without being shown (a later
// one came) keeps them held: the workspace shown is no longer the host's. When every open asked after it
// fails, the host stays there, and the page shows that workspace as it shows the latest open's.
//
// The tabs shown take no edits from that store on: a key typed after it could be stored nowhere, since the
// host may have left their workspace and the page drops them with it. They stay readable and selectable, and
// take edits again when the open fails and their workspace stays.
let loadCount = 0;
let openInFlight: Promise<void> | null = null;
/**
 * Set while the host is in the workspace of an open not shown (a later one was asked): tells that open
 * whether its workspace is shown after all, which it is once every open asked after it failed.
 */
let unshownOpen: ((show: boolean) => void) | null = null;
/** The opens the host has answered with success: each one moved it to another workspace. */
let hostOpens = 0;

interface Opened {
  answer: OpenWorkspaceResult;
  /** Null when the open is the latest; else settles, once the later opens are answered, with whether it shows. */
  shownLater: Promise<boolean> | null;
}

/**
 * Asks the host to open `path` once the workspace shown is stored, holding the saves until the answer. The
 * hold's end on failure and the note of an open not shown are made here, before the next open queued after
 * this one starts; so is the word to an open not shown that it shows after all, whose show thus starts
 * before anything waiting for the opens goes on.
 */
async function askToOpen(path: string, isLatest: () => boolean): Promise<Opened> {
  // Before the first workspace shows, the page has nothing to store.
  if (get(workspacePath) !== null) {
    setTabsEditable(false);
    await flushAllNow();
    holdSaves();
  }
  try {
    const answer = await host.openWorkspace(path);
    hostOpens++;
    unshownOpen?.(false);
    unshownOpen = null;
    if (isLatest()) return { answer, shownLater: null };
    return { answer, shownLater: new Promise((show) => (unshownOpen = show)) };
  } catch (err) {
    if (!unshownOpen) {
      // The host kept its workspace: the tabs take edits again, and their state is stored into it.
      setTabsEditable(true);
      endHold(true);
    } else if (isLatest()) {
      // The host is still in the workspace of the last open that succeeded: that one shows.
      unshownOpen(true);
      unshownOpen = null;
    }
    throw err;
  }
}

function setTabsEditable(editable: boolean): void {
  for (const tab of get(openTabs)) {
    const buffer = getBuffer(tab.id);
    if (buffer) buffer.editable = editable;
  }
}

/** Resolves once every open asked for by now is answered, and the workspace of one that succeeded replaced the tabs shown. */
async function opensAnswered(): Promise<void> {
  while (openInFlight) await openInFlight;
}

/**
 * Whether the host is still in the workspace it had after `opens` opens, and that workspace is the one shown,
 * once the opens asked for by then are answered: one that fails leaves it there, and every read it answered
 * meanwhile was of that workspace.
 */
async function hostStayed(opens: number): Promise<boolean> {
  await opensAnswered();
  return opens === hostOpens && unshownOpen === null;
}

export async function loadWorkspace(path: string): Promise<void> {
  const load = ++loadCount;
  const isLatest = () => load === loadCount;
  const open = openInFlight ? openInFlight.then(() => askToOpen(path, isLatest)) : askToOpen(path, isLatest);
  const settled: Promise<void> = open.then(
    () => {},
    () => {},
  );
  openInFlight = settled;
  void settled.then(() => {
    if (openInFlight === settled) openInFlight = null;
  });
  const { answer, shownLater } = await open;
  if (shownLater && !(await shownLater)) return;
  // The restore goes on until the host opens another workspace.
  const opens = hostOpens;
  const stillShown = () => hostStayed(opens);
  endHold(false);
  setSessionLoaded(false);
  try {
    await showWorkspace(answer, stillShown);
  } finally {
    if (await stillShown()) setSessionLoaded(true);
  }
}

async function showWorkspace(answer: OpenWorkspaceResult, stillShown: () => Promise<boolean>): Promise<void> {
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
      await openNoteFromSession(stored, rank, stillShown);
    } catch (err) {
      console.error('restore tab failed', stored.noteId, err);
    }
    if (!(await stillShown())) return;
    if (stored.noteId === activeTab && findTab(activeTab)) {
      activeTabId.set(activeTab);
      shown = true;
      if (order.length > 1) await afterNextFrame();
      if (!(await stillShown())) return;
    }
  }
  if (activeTab !== null && !shown) activeTabId.set(activeTab);
}

async function openNoteFromSession(
  stored: SessionTab,
  rank: Map<string, number>,
  stillShown: () => Promise<boolean>,
): Promise<void> {
  const id = stored.noteId;
  // Deleted since the session was stored, or already opened by the user while earlier tabs were restored.
  if (!noteById(id) || findTab(id) || opening.has(id)) return;
  await track(id, restoreTab(stored, rank, stillShown));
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
  stillShown: () => Promise<boolean>,
): Promise<void> {
  const id = stored.noteId;
  const file = await host.readNote(id);
  if (!(await stillShown())) return;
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
  const opens = hostOpens;
  try {
    const file = await host.readNote(id);
    // Another workspace was opened meanwhile: the note is not one of those it shows.
    if (!(await hostStayed(opens))) return;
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
  const opens = hostOpens;
  let note: Note;
  try {
    note = await host.createNote();
  } catch (err) {
    await opensAnswered();
    throw err;
  }
  if (!(await madeInWorkspaceShown(note.id, opens))) return false;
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

/**
 * Whether a note made by a command sent after `opens` opens lies in the workspace shown. The host runs its
 * commands side by side, and an open does its slow part before it switches: an open answered since the
 * command may have switched before or after the note was made, and only the host can tell.
 */
async function madeInWorkspaceShown(id: string, opens: number): Promise<boolean> {
  if (await hostStayed(opens)) return true;
  const now = hostOpens;
  try {
    await host.readNote(id);
  } catch {
    return false;
  }
  return hostStayed(now);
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
