// A host kept in memory for the page's flows: the note files, each workspace's stored session, and a
// record of every command. It applies each command when it is called, in call order, as the host applies
// them in the order they take its lock; `hold` keeps the answers back (of one command, when named) until
// `release`.

import type { Backend, Note, OpenWorkspaceResult, Session, SessionTab } from '../src/lib/client/ipc';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

interface NoteFile {
  note: Note;
  content: string;
}

export class FakeHost implements Backend {
  readonly calls: Call[] = [];
  readonly files = new Map<string, NoteFile>();
  /** The session of the workspace open, or of the first one opened while none is. */
  session: Session = { tabs: [], activeTab: null };
  /** The sessions of the other workspaces, by folder. */
  readonly sessions = new Map<string, Session>();
  private root: string | null = null;
  /** Commands that fail with "io: refused" while named here. */
  readonly failing = new Set<string>();
  /** Folders whose open fails with "io: refused", the host staying where it is. */
  readonly unopenable = new Set<string>();
  pickedFolder: string | null = '/picked';
  /** The workspace each note made by `createNote` lies in; the other notes are found in every workspace. */
  private readonly madeIn = new Map<string, string | null>();
  private clock = 1_000;
  private held: (() => void)[] | null = null;
  private heldCmd: string | null = null;

  sessionOf(path: string): Session | undefined {
    return path === this.root ? this.session : this.sessions.get(path);
  }

  /** Adds a note file, as if another session had created and saved it. */
  addNote(id: string, content: string, title = id): Note {
    const note = { id, title, createdMs: this.clock, mtimeMs: ++this.clock, size: content.length };
    this.files.set(id, { note, content });
    return note;
  }

  /** Another program rewrites the note file: new text, new modification time. */
  changeOnDisk(id: string, content: string): void {
    const file = this.files.get(id)!;
    file.content = content;
    file.note = { ...file.note, mtimeMs: ++this.clock, size: content.length };
  }

  /** The argument objects of every call of `cmd`, in call order. */
  sent(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  sentTabStates(): SessionTab[] {
    return this.sent('save_tab_state').map((a) => a.tab as SessionTab);
  }

  sentSessions(): Session[] {
    return this.sent('save_session').map((a) => a.session as Session);
  }

  hold(cmd: string | null = null): void {
    this.held ??= [];
    this.heldCmd = cmd;
  }

  /** Lets every held answer through, in call order. */
  release(): void {
    const held = this.held ?? [];
    this.held = null;
    for (const answer of held) answer();
  }

  private call<T>(cmd: string, args: Record<string, unknown>, apply: () => T): Promise<T> {
    // What crosses the channel is JSON: later changes on the page do not reach a recorded call.
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    let outcome: { ok: true; value: T } | { ok: false; error: string };
    try {
      if (this.failing.has(cmd)) throw new Error('io: refused');
      outcome = { ok: true, value: apply() };
    } catch (err) {
      outcome = { ok: false, error: (err as Error).message };
    }
    return new Promise<T>((resolve, reject) => {
      const answer = () => (outcome.ok ? resolve(outcome.value) : reject(outcome.error));
      if (this.held && (this.heldCmd === null || this.heldCmd === cmd)) this.held.push(answer);
      else answer();
    });
  }

  private file(id: string): NoteFile {
    const file = this.files.get(id);
    if (!file || (this.madeIn.get(id) ?? this.root) !== this.root) throw new Error(`note not found: ${id}`);
    return file;
  }

  pickWorkspace() {
    return Promise.resolve(this.pickedFolder);
  }

  openWorkspace(path: string) {
    return this.call('open_workspace', { path }, (): OpenWorkspaceResult => {
      if (this.unopenable.has(path)) throw new Error('io: refused');
      if (this.root !== null && this.root !== path) {
        this.sessions.set(this.root, this.session);
        this.session = this.sessions.get(path) ?? { tabs: [], activeTab: null };
        this.sessions.delete(path);
      }
      this.root = path;
      return {
        root: path,
        notes: this.listed(),
        session: JSON.parse(JSON.stringify(this.session)),
      };
    });
  }

  listNotes() {
    return this.call('list_notes', {}, () => this.listed());
  }

  private listed(): Note[] {
    return [...this.files.values()].map((f) => f.note).filter((n) => (this.madeIn.get(n.id) ?? this.root) === this.root);
  }

  createNote() {
    return this.call('create_note', {}, () => {
      const note = this.addNote(`new-${this.clock}`, '', 'Untitled');
      this.madeIn.set(note.id, this.root);
      return note;
    });
  }

  readNote(id: string) {
    return this.call('read_note', { id }, () => {
      const { note, content } = this.file(id);
      return { id, content, mtimeMs: note.mtimeMs, size: content.length };
    });
  }

  writeNote(id: string, content: string, expectedMtimeMs: number | null) {
    return this.call('write_note', { id, content, expectedMtimeMs }, () => {
      const file = this.file(id);
      if (expectedMtimeMs !== null && expectedMtimeMs !== file.note.mtimeMs) {
        throw new Error(`mtime mismatch: disk=${file.note.mtimeMs}, expected=${expectedMtimeMs}`);
      }
      const title = content.split('\n')[0].replace(/^#*/, '').trim() || 'Untitled';
      file.content = content;
      file.note = { ...file.note, title, mtimeMs: ++this.clock, size: content.length };
      return file.note;
    });
  }

  private dropNote(id: string): null {
    this.file(id);
    this.files.delete(id);
    this.session.tabs = this.session.tabs.filter((t) => t.noteId !== id);
    return null;
  }

  deleteNote(id: string) {
    return this.call('delete_note', { id }, () => this.dropNote(id));
  }

  hardDeleteNote(id: string) {
    return this.call('hard_delete_note', { id }, () => this.dropNote(id));
  }

  listTrashedNotes() {
    return this.call('list_trashed_notes', {}, () => []);
  }

  restoreNote(id: string) {
    return this.call('restore_note', { id }, (): Note => this.file(id).note);
  }

  purgeTrashedNote(id: string) {
    return this.call('purge_trashed_note', { id }, () => null);
  }

  searchNotes(query: string, limit?: number | null) {
    return this.call('search_notes', { query, limit: limit ?? null }, () => []);
  }

  getSession() {
    return this.call('get_session', {}, () => this.session);
  }

  saveSession(session: Session) {
    return this.call('save_session', { session }, () => {
      this.session = JSON.parse(JSON.stringify(session));
      this.session.tabs.forEach((t, i) => (t.position = i));
      return null;
    });
  }

  saveTabState(tab: SessionTab) {
    return this.call('save_tab_state', { tab }, () => {
      const rest = this.session.tabs.filter((t) => t.noteId !== tab.noteId);
      this.session.tabs = [...rest, JSON.parse(JSON.stringify(tab))].sort((a, b) => a.position - b.position);
      return null;
    });
  }

  setActiveTab(active: string | null) {
    return this.call('set_active_tab', { active }, () => {
      this.session.activeTab = active;
      return null;
    });
  }

  removeTabState(id: string) {
    return this.call('remove_tab_state', { id }, () => {
      this.session.tabs = this.session.tabs.filter((t) => t.noteId !== id);
      return null;
    });
  }

  revealNote(id: string) {
    return this.call('reveal_note', { id }, () => null);
  }
}

/** A stored tab of the session as the host keeps it: at the start of its text, unless `fields` say otherwise. */
export function storedTab(noteId: string, fields: Partial<SessionTab> = {}): SessionTab {
  return { noteId, position: 0, cursorLine: 0, cursorCol: 0, scrollTop: 0, unsavedContent: null, undoLog: null, ...fields };
}
