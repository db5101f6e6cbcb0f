import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
const open = vi.fn();
let shellLoads = 0;

vi.mock('../shell', () => {
  shellLoads++;
  return { invoke, listen: vi.fn() };
});
vi.mock('../shell/dialog', () => ({ open }));

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue('answer');
  open.mockReset();
});

describe('ipc', () => {
  it('sends each operation as its command with its argument object', async () => {
    const { ipc } = await import('./ipc');
    const session = { tabs: [], activeTab: null };
    const tab = {
      noteId: 'n',
      position: 0,
      cursorLine: 1,
      cursorCol: 2,
      scrollTop: 3,
      unsavedContent: null,
      undoLog: null,
    };
    const calls: [() => Promise<unknown>, string, Record<string, unknown> | undefined][] = [
      [() => ipc.openWorkspace('/w'), 'open_workspace', { path: '/w' }],
      [() => ipc.listNotes(), 'list_notes', undefined],
      [() => ipc.createNote(), 'create_note', undefined],
      [() => ipc.readNote('n'), 'read_note', { id: 'n' }],
      [() => ipc.writeNote('n', 'text', 5), 'write_note', { id: 'n', content: 'text', expectedMtimeMs: 5 }],
      [() => ipc.writeNote('n', '', null), 'write_note', { id: 'n', content: '', expectedMtimeMs: null }],
      [() => ipc.deleteNote('n'), 'delete_note', { id: 'n' }],
      [() => ipc.hardDeleteNote('n'), 'hard_delete_note', { id: 'n' }],
      [() => ipc.listTrashedNotes(), 'list_trashed_notes', undefined],
      [() => ipc.restoreNote('n'), 'restore_note', { id: 'n' }],
      [() => ipc.purgeTrashedNote('n'), 'purge_trashed_note', { id: 'n' }],
      [() => ipc.searchNotes('q', 30), 'search_notes', { query: 'q', limit: 30 }],
      [() => ipc.searchNotes('q'), 'search_notes', { query: 'q', limit: null }],
      [() => ipc.getSession(), 'get_session', undefined],
      [() => ipc.saveSession(session), 'save_session', { session }],
      [() => ipc.saveTabState(tab), 'save_tab_state', { tab }],
      [() => ipc.setActiveTab('n'), 'set_active_tab', { active: 'n' }],
      [() => ipc.setActiveTab(null), 'set_active_tab', { active: null }],
      [() => ipc.removeTabState('n'), 'remove_tab_state', { id: 'n' }],
      [() => ipc.revealNote('n'), 'reveal_note', { id: 'n' }],
    ];
    for (const [call, cmd, args] of calls) {
      invoke.mockClear();
      await expect(call()).resolves.toBe('answer');
      // A command without arguments gets no argument object at all.
      expect(invoke.mock.calls, cmd).toEqual([args === undefined ? [cmd] : [cmd, args]]);
    }
    expect(shellLoads).toBe(1);
  });

  it('fails with the error text of the host', async () => {
    const { ipc } = await import('./ipc');
    invoke.mockRejectedValue('no workspace open');
    await expect(ipc.createNote()).rejects.toBe('no workspace open');
  });

  it('picks a workspace with the folder picker and accepts only one path', async () => {
    const { ipc } = await import('./ipc');
    const answers: [unknown, string | null][] = [
      ['/notes', '/notes'],
      [null, null],
      [['/a', '/b'], null],
      [42, null],
    ];
    for (const [answer, expected] of answers) {
      open.mockResolvedValueOnce(answer);
      await expect(ipc.pickWorkspace()).resolves.toBe(expected);
    }
    expect(open).toHaveBeenCalledWith({ directory: true, multiple: false });
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('ipc picker load', () => {
  it('keeps a failed load: every later pick fails with it, nothing retries, and commands still go out', async () => {
    vi.resetModules();
    let attempts = 0;
    vi.doMock('../shell/dialog', () => {
      attempts++;
      throw new Error('asset missing');
    });
    const { ipc } = await import('./ipc');
    const first = await ipc.pickWorkspace().catch((e: unknown) => e);
    const second = await ipc.pickWorkspace().catch((e: unknown) => e);
    expect(first).toBeInstanceOf(Error);
    expect(second).toBe(first);
    expect(attempts).toBe(1);
    await expect(ipc.listNotes()).resolves.toBe('answer');
    vi.doUnmock('./shell/dialog');
  });
});
