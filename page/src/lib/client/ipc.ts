// The page's only way to the host: the shell's command call and the dialog service's folder picker. The
// command call is part of the page's bundle, so the first command (the workspace reopened at start) leaves
// at once; the picker is a page asset of its own, loaded on its first use and shared by every later one. A
// failed load of it is kept, so every later pick fails with it and nothing retries.

import { invoke } from '../shell';

export interface Note {
  id: string;
  title: string;
  createdMs: number;
  mtimeMs: number;
  size: number;
}

export interface NoteContent {
  id: string;
  content: string;
  mtimeMs: number;
  size: number;
}

export interface SearchSnippet {
  before: string;
  matched: string;
  after: string;
  prefixEllipsis: boolean;
  suffixEllipsis: boolean;
}

export interface SearchHit {
  id: string;
  title: string;
  mtimeMs: number;
  score: number | null;
  snippet: SearchSnippet | null;
}

export interface TrashedNote {
  id: string;
  title: string;
  deletedAtMs: number;
  size: number;
}

export interface SessionTab {
  noteId: string;
  position: number;
  cursorLine: number;
  cursorCol: number;
  scrollTop: number;
  unsavedContent: string | null;
  undoLog: string | null;
}

export interface Session {
  tabs: SessionTab[];
  activeTab: string | null;
}

export interface OpenWorkspaceResult {
  root: string;
  notes: Note[];
  session: Session;
}

export interface Backend {
  pickWorkspace(): Promise<string | null>;
  openWorkspace(path: string): Promise<OpenWorkspaceResult>;
  listNotes(): Promise<Note[]>;
  createNote(): Promise<Note>;
  readNote(id: string): Promise<NoteContent>;
  writeNote(id: string, content: string, expectedMtimeMs: number | null): Promise<Note>;
  deleteNote(id: string): Promise<null>;
  hardDeleteNote(id: string): Promise<null>;
  listTrashedNotes(): Promise<TrashedNote[]>;
  restoreNote(id: string): Promise<Note>;
  purgeTrashedNote(id: string): Promise<null>;
  searchNotes(query: string, limit?: number | null): Promise<SearchHit[]>;
  getSession(): Promise<Session>;
  saveSession(session: Session): Promise<null>;
  saveTabState(tab: SessionTab): Promise<null>;
  setActiveTab(active: string | null): Promise<null>;
  removeTabState(id: string): Promise<null>;
  revealNote(id: string): Promise<null>;
}

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
type OpenDialog = (options: { directory?: boolean; multiple?: boolean }) => Promise<unknown>;

/** The backend over a command call and a folder picker. */
export function shellBackend(invoke: Invoke, open: OpenDialog): Backend {
  return {
    async pickWorkspace() {
      const picked = await open({ directory: true, multiple: false });
      return typeof picked === 'string' ? picked : null;
    },
    openWorkspace: (path) => invoke('open_workspace', { path }),
    listNotes: () => invoke('list_notes'),
    createNote: () => invoke('create_note'),
    readNote: (id) => invoke('read_note', { id }),
    writeNote: (id, content, expectedMtimeMs) => invoke('write_note', { id, content, expectedMtimeMs }),
    deleteNote: (id) => invoke('delete_note', { id }),
    hardDeleteNote: (id) => invoke('hard_delete_note', { id }),
    listTrashedNotes: () => invoke('list_trashed_notes'),
    restoreNote: (id) => invoke('restore_note', { id }),
    purgeTrashedNote: (id) => invoke('purge_trashed_note', { id }),
    // The host applies its own default to a null limit.
    searchNotes: (query, limit) => invoke('search_notes', { query, limit: limit ?? null }),
    getSession: () => invoke('get_session'),
    saveSession: (session) => invoke('save_session', { session }),
    saveTabState: (tab) => invoke('save_tab_state', { tab }),
    setActiveTab: (active) => invoke('set_active_tab', { active }),
    removeTabState: (id) => invoke('remove_tab_state', { id }),
    revealNote: (id) => invoke('reveal_note', { id }),
  };
}

let picker: Promise<OpenDialog> | null = null;

function openDialog(): Promise<OpenDialog> {
  picker ??= import('../shell/dialog').then((dialog) => dialog.open);
  return picker;
}

export const ipc: Backend = shellBackend(invoke, async (options) => (await openDialog())(options));

/** The host the page's flows talk to; tests put a fake in its place. */
export let host: Backend = ipc;

export function setBackend(backend: Backend): void {
  host = backend;
}
