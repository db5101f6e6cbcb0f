// The bookkeeping behind the open tabs: each tab's caret, scroll and dirty mark, its live title, and the
// debounced storing of the tab states and of the whole session. None of this writes a note file.
//
// A keystroke must cost the same in a 16 MB note as in a short one, so the change handler never joins the
// whole text: the title is re-read only when line 0 changed, the text is joined only when a payload is
// built, and the dirty mark reads only the lines the dirty tracker does not know.

import { type SessionTab, host } from '../client/ipc';
import { type RopeBuffer, splitLines } from '../editor/buffer/RopeBuffer';
import { type DirtyTracker, forgetTracked, newTracker, noteEdit, sameAsDisk } from '../rules/dirtyTracker';
import { firstLineTitle } from '../rules/title';
import { get } from '../stores/observable';
import { activeTabId, dirtyTabs, markDirty, openTabs, setTabTitle } from '../stores/tabs';
import { setNoteTitle } from '../stores/workspace';
import { afterNextFrame } from '../ui/frames';

export const TAB_SAVE_DEBOUNCE_MS = 300;
export const SESSION_FLUSH_DEBOUNCE_MS = 200;

interface TabRuntimeState {
  cursorLine: number;
  cursorCol: number;
  /** As the editor reported it, fraction included; whole pixels are sent. */
  scrollTop: number;
  /** The buffer's whole text, joined only when a payload needs it; null while not joined since the last change. */
  lastContent: string | null;
  diskContent: string;
}

interface Tab {
  state: TabRuntimeState;
  buffer: RopeBuffer;
  unsubscribe: () => void;
  saveTimer: ReturnType<typeof setTimeout> | undefined;
  title: string;
  dirty: boolean;
  /** The disk text's lines; null until first needed (see `attachBufferAutosave`). */
  diskLines: string[] | null;
  /** Fingerprint of `diskContent`, computed when a clean payload first needs it. */
  diskFingerprint: string | null;
  /** What is known of the buffer's lines beside the disk text's. */
  tracker: DirtyTracker;
}

const tabs = new Map<string, Tab>();
let flushTimer: ReturnType<typeof setTimeout> | undefined;

// The session and the active tab are written only into a workspace whose stored session the page has read
// back whole. Before that (at start, before any workspace is open, or while `loadWorkspace` restores the
// tabs) the page's list is empty or partial, and a write would replace the stored session with it: a reload
// or a kill at that moment would lose the tabs.
let sessionLoaded = false;

/** Set false once the host has opened another workspace, true when its tabs are restored (then a flush follows). */
export function setSessionLoaded(loaded: boolean): void {
  sessionLoaded = loaded;
  if (loaded) {
    storedPlaces = null;
    scheduleSessionFlush();
  } else {
    clearTimeout(flushTimer);
  }
}

// While the stored tabs are restored, the page's list is partial and out of the stored order (the active tab
// is read first), and the stored rows of the tabs not yet read keep their places. A tab state sent then (its
// timer, or the window's close) carries the tab's stored place, and a tab opened meanwhile a place after all
// of them: with its place in the partial list it would share one with another stored tab, and the next start
// would show the tabs in another order.
let storedPlaces: Map<string, number> | null = null;

/** The stored places of the tabs about to be restored, by note id; until the restore ends. */
export function restoreInStoredPlaces(places: Map<string, number>): void {
  storedPlaces = places;
}

function placeOf(id: string): number {
  const index = get(openTabs).findIndex((t) => t.id === id);
  if (index < 0 || storedPlaces === null) return index;
  return storedPlaces.get(id) ?? Math.max(-1, ...storedPlaces.values()) + 1 + index;
}

// While the host opens another workspace nothing is sent: the host may already be in the new one, and a tab
// state or session of the old one would land in it.
let holding = false;
let loadedBeforeHold = false;

/** Holds every save from now on; call it once what the page holds was sent (see `flushAllNow`). */
export function holdSaves(): void {
  if (holding) return;
  holding = true;
  loadedBeforeHold = sessionLoaded;
  setSessionLoaded(false);
}

/**
 * Ends the hold. `keep`: the workspace stays (its open failed), and everything is stored into it now, what
 * was typed meanwhile with it; else the saves that came due are dropped with the old workspace's tabs.
 */
export function endHold(keep: boolean): void {
  if (!holding) return;
  holding = false;
  if (!keep) return;
  sessionLoaded = loadedBeforeHold;
  void flushAllNow();
}

/**
 * A 64-bit-ish fingerprint of a text: two 32-bit FNV-1a style hashes with different seeds and primes over
 * its UTF-16 units, and its length. It tells whether a stored undo history was recorded on this text.
 */
export function textFingerprint(text: string): string {
  let a = 0x811c9dc5;
  let b = 0x2f1e8a47;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    a = Math.imul(a ^ unit, 0x01000193);
    b = Math.imul(b ^ unit, 0x5bd1e995);
  }
  const hex = (h: number) => (h >>> 0).toString(16).padStart(8, '0');
  return `${hex(a)}${hex(b)}:${text.length}`;
}

/**
 * Restores a stored undo history onto a buffer just loaded. `fileText` is the file's text when the buffer
 * holds it (the tab was clean): such a history was stored with the fingerprint of the text it was recorded
 * on, and is dropped when the file has changed since, because its edits would land at wrong positions. A
 * history stored with unsaved text was recorded on that very text. A log that cannot be read is dropped.
 */
export function restoreUndoLog(buffer: RopeBuffer, undoLog: string | null, fileText: string | null): void {
  if (!undoLog) return;
  try {
    const log = JSON.parse(undoLog);
    if (fileText !== null && log?.fingerprint !== textFingerprint(fileText)) return;
    buffer.restore(log);
  } catch {
    // The undo stack may already have been replaced when the redo stack failed.
    buffer.restore({});
  }
}

/** Computes the tab's dirty mark; the set of dirty tabs, a new set on each change, is told only of a new mark. */
function updateDirty(id: string, tab: Tab): void {
  tab.dirty = !sameAsDisk(tab.tracker, tab.buffer, diskLinesOf(tab));
  if (get(dirtyTabs).has(id) !== tab.dirty) markDirty(id, tab.dirty);
}

function diskLinesOf(tab: Tab): string[] {
  return (tab.diskLines ??= splitLines(tab.state.diskContent));
}

function showTitle(id: string, title: string): void {
  setTabTitle(id, title);
  setNoteTitle(id, title);
}

/**
 * Follows a buffer's changes for its tab. `diskText`: the note file's text (the buffer's own text when
 * omitted); `initialText`: the text the buffer was made from, when the caller has it.
 */
export function attachBufferAutosave(id: string, buffer: RopeBuffer, diskText?: string, initialText?: string): void {
  detachBufferAutosave(id);
  const diskContent = diskText ?? buffer.toString();
  // A buffer made from the disk text, as every tab read from its file, is clean with every line known equal.
  const startsClean = diskText === undefined || initialText === diskContent;
  const tab: Tab = {
    state: { cursorLine: 0, cursorCol: 0, scrollTop: 0, lastContent: null, diskContent },
    buffer,
    unsubscribe: () => {},
    saveTimer: undefined,
    title: firstLineTitle(buffer.getLine(0)),
    dirty: false,
    diskLines: null,
    diskFingerprint: null,
    tracker: newTracker(buffer.lineCount, startsClean),
  };
  tabs.set(id, tab);
  // The disk text's lines, which only an edit needs, are split once the frame that may show the tab is
  // drawn: at start that frame is the first one, and a 1 MB text takes a few ms to split and compare.
  if (startsClean) markDirty(id, false);
  else updateDirty(id, tab);
  void afterNextFrame().then(() => {
    if (tabs.get(id) === tab) diskLinesOf(tab);
  });
  showTitle(id, tab.title);
  tab.unsubscribe = buffer.subscribe((change) => {
    if (change.kind !== 'replace') return;
    noteEdit(tab.tracker, change.fromLine, change.newLineCount, buffer.lineCount);
    tab.state.lastContent = null;
    // The title is the first line's; an edit below it cannot change it.
    const title = change.fromLine === 0 ? firstLineTitle(buffer.getLine(0)) : tab.title;
    // The tab list and the note list hear only of a new title: each notice of the tab list has the tab bar
    // and the pane look at every tab again, and the sidebar groups and sorts the notes again. The session
    // flush that the tab list's notice schedules is scheduled here otherwise.
    if (get(openTabs).find((t) => t.id === id)?.title !== title) setTabTitle(id, title);
    else scheduleSessionFlush();
    if (title !== tab.title) setNoteTitle(id, title);
    tab.title = title;
    updateDirty(id, tab);
    scheduleTabSave(id);
  });
}

export function detachBufferAutosave(id: string): void {
  const tab = tabs.get(id);
  if (!tab) return;
  tab.unsubscribe();
  clearTimeout(tab.saveTimer);
  tabs.delete(id);
}

/** The title of the text the tab's note file holds, as the page last read or wrote it; null for no tab. */
export function diskTitle(id: string): string | null {
  const tab = tabs.get(id);
  return tab ? firstLineTitle(tab.state.diskContent) : null;
}

export function getTabRuntime(id: string): { cursorLine: number; cursorCol: number; scrollTop: number } | null {
  const state = tabs.get(id)?.state;
  return state ? { cursorLine: state.cursorLine, cursorCol: state.cursorCol, scrollTop: state.scrollTop } : null;
}

/**
 * Puts a restored tab's runtime state at its stored caret and scroll without scheduling a save: until the
 * editor shows the tab, its stored place is what the next flush stores again.
 */
export function restoreTabPlace(id: string, cursorLine: number, cursorCol: number, scrollTop: number): void {
  const state = tabs.get(id)?.state;
  if (!state) return;
  state.cursorLine = cursorLine;
  state.cursorCol = cursorCol;
  state.scrollTop = scrollTop;
}

export function updateCursor(id: string, line: number, col: number): void {
  const state = tabs.get(id)?.state;
  if (!state || (state.cursorLine === line && state.cursorCol === col)) return;
  state.cursorLine = line;
  state.cursorCol = col;
  scheduleTabSave(id);
}

export function updateScroll(id: string, top: number): void {
  const state = tabs.get(id)?.state;
  if (!state || state.scrollTop === top) return;
  state.scrollTop = top;
  scheduleTabSave(id);
}

/** Records `text` as the note file's text, as written by a save. */
export function markTabDiskContent(id: string, text: string): void {
  const tab = tabs.get(id);
  if (!tab) return;
  tab.state.diskContent = text;
  tab.diskLines = splitLines(text);
  tab.diskFingerprint = null;
  forgetTracked(tab.tracker);
  updateDirty(id, tab);
}

function scheduleTabSave(id: string): void {
  const tab = tabs.get(id);
  if (!tab) return;
  clearTimeout(tab.saveTimer);
  tab.saveTimer = setTimeout(() => void persistTabState(id), TAB_SAVE_DEBOUNCE_MS);
}

/** The stored form of one open tab, or null when it has no runtime state or is not in the tab list. */
function buildTabPayload(id: string, position = placeOf(id)): SessionTab | null {
  const tab = tabs.get(id);
  if (!tab || position < 0) return null;
  const { state, buffer } = tab;
  // A clean tab is restored from its file, so its history carries the file text's fingerprint; a dirty one
  // is restored from `unsavedContent`, the very text its history was recorded on.
  const log = tab.dirty
    ? buffer.serialize()
    : { ...buffer.serialize(), fingerprint: (tab.diskFingerprint ??= textFingerprint(state.diskContent)) };
  return {
    noteId: id,
    position,
    cursorLine: state.cursorLine,
    cursorCol: state.cursorCol,
    scrollTop: Math.round(state.scrollTop),
    unsavedContent: tab.dirty ? (state.lastContent ??= buffer.toString()) : null,
    undoLog: JSON.stringify(log),
  };
}

async function persistTabState(id: string): Promise<void> {
  if (holding) return;
  const payload = buildTabPayload(id);
  if (!payload) return;
  try {
    await host.saveTabState(payload);
  } catch (err) {
    console.error('saveTabState failed', err);
  }
}

/** Sends the tab's state now; resolves when the host has answered. */
export function saveTabStateImmediate(id: string): Promise<void> {
  const tab = tabs.get(id);
  if (tab) clearTimeout(tab.saveTimer);
  return persistTabState(id);
}

export function scheduleSessionFlush(): void {
  clearTimeout(flushTimer);
  flushTimer = setTimeout(() => void flushSessionNow(), SESSION_FLUSH_DEBOUNCE_MS);
}

/** Sends the whole session as it is now; resolves when the host has answered. */
export async function flushSessionNow(): Promise<void> {
  clearTimeout(flushTimer);
  if (!sessionLoaded) return;
  const list = get(openTabs);
  const activeTab = get(activeTabId);
  const payloads: SessionTab[] = [];
  list.forEach((t, position) => {
    const payload = buildTabPayload(t.id, position);
    if (payload) payloads.push(payload);
  });
  try {
    await host.saveSession({ tabs: payloads, activeTab });
  } catch (err) {
    console.error('saveSession failed', err);
  }
}

/**
 * Sends every open tab's state and then the session, all at once, and resolves when the host has answered
 * every request; failures are logged. Closing the window waits for it, so typing of the last moments is kept.
 */
export async function flushAllNow(): Promise<void> {
  const sent = [...tabs.keys()].map(saveTabStateImmediate);
  sent.push(flushSessionNow());
  await Promise.all(sent);
}

export function startSessionAutoflush(): () => void {
  const endTabs = openTabs.subscribe(() => scheduleSessionFlush());
  const endActive = activeTabId.subscribe((id) => {
    if (sessionLoaded) host.setActiveTab(id).catch((err) => console.error(err));
  });
  const onUnload = () => void flushAllNow();
  window.addEventListener('pagehide', onUnload);
  return () => {
    endTabs();
    endActive();
    window.removeEventListener('pagehide', onUnload);
  };
}
