// Opening workspaces: the host is asked one open at a time, and only the latest open is shown. Two opens that
// overlap (the remembered workspace still opening at start when the user picks another) would otherwise
// leave the page showing one workspace, or a mix of both tabs, while the host holds the other.
//
// The host writes every save into the workspace it has open, and it may switch before its answer to the
// open arrives: the open waits until every tab and the session were stored into the workspace shown, and
// the saves are held until the answer. An open answered after a later one was asked is superseded: it moved
// the host without being shown, and keeps the saves held, since the workspace shown is no longer the host's.
// When every open asked after it fails, the host stays there, and the superseded open shows after all.
//
// The tabs shown take no edits from that store on: a key typed after it could be stored nowhere, since the
// host may have left their workspace and the page drops them with it. They stay readable and selectable, and
// take edits again when the open fails and their workspace stays.
//
// The workspace is current while it is both the host's and the one shown. Every read the page makes for it
// (a note's text, a new note) counts the host's moves before it asks, and keeps its answer only when the
// workspace is still current once the opens asked meanwhile are answered.

import { type OpenWorkspaceResult, host } from '../client/ipc';
import { get } from '../stores/observable';
import { getBuffer, openTabs } from '../stores/tabs';
import { workspacePath } from '../stores/workspace';
import { endHold, flushAllNow, holdSaves, setSessionLoaded } from './sessionManager';

/** The opens asked for so far; the latest is the one to show. */
let opensAsked = 0;
/** Settles once the latest open asked for is answered; null while none is under way. */
let openUnderWay: Promise<void> | null = null;
/** The opens the host has answered with success: each one moved it to another workspace. */
let hostMoves = 0;
/**
 * Set while the host is in the workspace of a superseded open: tells that open whether it shows after all,
 * which it does once every open asked after it failed.
 */
let tellSuperseded: ((shows: boolean) => void) | null = null;

interface Answered {
  answer: OpenWorkspaceResult;
  /** Null for the latest open; for a superseded one, whether it shows, once the later opens are answered. */
  supersededShows: Promise<boolean> | null;
}

/**
 * Asks the host to open `path` once the workspace shown is stored, holding the saves until the answer. The
 * hold's end on failure and the mark of a superseded open are made here, before the next open queued after
 * this one starts; so is the word to a superseded open that it shows after all, whose show thus starts
 * before anything waiting for the opens goes on.
 */
async function askToOpen(path: string, isLatest: () => boolean): Promise<Answered> {
  // Before the first workspace shows, the page has nothing to store.
  if (get(workspacePath) !== null) {
    setTabsEditable(false);
    await flushAllNow();
    holdSaves();
  }
  try {
    const answer = await host.openWorkspace(path);
    hostMoves++;
    tellSuperseded?.(false);
    tellSuperseded = null;
    if (isLatest()) return { answer, supersededShows: null };
    return { answer, supersededShows: new Promise((shows) => (tellSuperseded = shows)) };
  } catch (err) {
    if (!tellSuperseded) {
      // The host kept its workspace: the tabs take edits again, and their state is stored into it.
      setTabsEditable(true);
      endHold(true);
    } else if (isLatest()) {
      // The host is still in the workspace of the last open that succeeded: that one shows.
      tellSuperseded(true);
      tellSuperseded = null;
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

/** The host's moves so far: what a read counts before it asks (see `currentSince`). */
export function hostMovesSoFar(): number {
  return hostMoves;
}

/**
 * Resolves once every open asked for by now is answered, and the workspace of one that succeeded replaced
 * the tabs shown.
 */
export async function opensAnswered(): Promise<void> {
  while (openUnderWay) await openUnderWay;
}

/**
 * Whether the workspace current after `moves` host moves is still current once the opens asked for by then
 * are answered: one that fails leaves the host there, and every read it answered meanwhile was of that
 * workspace.
 */
export async function currentSince(moves: number): Promise<boolean> {
  await opensAnswered();
  return moves === hostMoves && tellSuperseded === null;
}

/**
 * Opens the workspace at `path` and, unless a later open supersedes it, has `show` put it on the page.
 * `stillCurrent` tells `show`, at each of its steps, whether the workspace it shows is still current; once
 * it is no longer, the restore stops and the session is left to the workspace that follows.
 */
export async function openWorkspace(
  path: string,
  show: (answer: OpenWorkspaceResult, stillCurrent: () => Promise<boolean>) => Promise<void>,
): Promise<void> {
  const ask = ++opensAsked;
  const isLatest = () => ask === opensAsked;
  const answered = openUnderWay ? openUnderWay.then(() => askToOpen(path, isLatest)) : askToOpen(path, isLatest);
  const settled: Promise<void> = answered.then(
    () => {},
    () => {},
  );
  openUnderWay = settled;
  void settled.then(() => {
    if (openUnderWay === settled) openUnderWay = null;
  });
  const { answer, supersededShows } = await answered;
  if (supersededShows && !(await supersededShows)) return;
  // The restore goes on until the host opens another workspace.
  const moves = hostMoves;
  const stillCurrent = () => currentSince(moves);
  endHold(false);
  setSessionLoaded(false);
  try {
    await show(answer, stillCurrent);
  } finally {
    if (await stillCurrent()) setSessionLoaded(true);
  }
}

/**
 * Whether a note made by a command sent after `moves` host moves lies in the current workspace. The host
 * runs its commands side by side, and an open does its slow part before it switches: an open answered since
 * the command may have switched before or after the note was made, and only the host can tell.
 */
export async function madeInCurrentWorkspace(id: string, moves: number): Promise<boolean> {
  if (await currentSince(moves)) return true;
  const now = hostMoves;
  try {
    await host.readNote(id);
  } catch {
    return false;
  }
  return currentSince(now);
}
