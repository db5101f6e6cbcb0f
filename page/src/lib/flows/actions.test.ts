import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStorage } from '../../../tests/memoryStorage';
import type { MenuActionId } from './menu';

const tabManager = vi.hoisted(() => ({
  createAndOpenNote: vi.fn(async () => {}),
  closeNoteTab: vi.fn(async (_id: string) => {}),
  deleteNotes: vi.fn(async (_ids: string[]) => {}),
}));
vi.mock('./tabManager', () => tabManager);

beforeEach(() => {
  freshStorage();
  vi.clearAllMocks();
});

async function load() {
  const actions = await import('./actions');
  const { get } = await import('../stores/observable');
  const { openTabs, activeTabId } = await import('../stores/tabs');
  const tab = (id: string) => ({ id, title: id, mode: 'rope' as const, mtimeMs: 0 });
  const setTabs = (ids: string[], active: string | null) => {
    openTabs.set(ids.map(tab));
    activeTabId.set(active);
  };
  return { ...actions, get, activeTabId, setTabs };
}

describe('cycleTab', () => {
  it.each([
    [['a', 'b', 'c'], 'c', 1, 'a'],
    [['a', 'b', 'c'], 'a', -1, 'c'],
    [['a', 'b', 'c'], 'b', 1, 'c'],
    [['a', 'b', 'c'], null, 1, 'b'],
    [['a', 'b', 'c'], null, -1, 'c'],
    [['a', 'b', 'c'], 'gone', 1, 'b'],
    [['a'], null, 1, 'a'],
    [['a'], 'a', -1, 'a'],
    [[], null, 1, null],
  ] as const)('tabs %j, active %s, direction %i: %s', async (ids, active, dir, expected) => {
    const { cycleTab, get, activeTabId, setTabs } = await load();
    setTabs([...ids], active);
    cycleTab(dir);
    expect(get(activeTabId)).toBe(expected);
  });
});

describe('menu actions', () => {
  it('run the shell’s actions and leave the editor’s alone', async () => {
    const { handleMenuAction, get, activeTabId, setTabs } = await load();
    const { sidebarCollapsed } = await import('../stores/sidebar');
    const { spotlightOpen } = await import('../stores/spotlight');
    const { editorFontSize } = await import('../stores/fontSize');
    setTabs(['a', 'b'], 'a');

    const editorIds: MenuActionId[] = ['file:save', 'edit:undo', 'edit:redo', 'edit:select-all', 'edit:find'];
    for (const id of editorIds) handleMenuAction(id);
    handleMenuAction('view:toggle-sidebar');
    handleMenuAction('view:spotlight');
    handleMenuAction('view:zoom-in');
    handleMenuAction('view:zoom-in');
    handleMenuAction('view:zoom-out');
    expect([get(sidebarCollapsed), get(spotlightOpen), get(editorFontSize)]).toEqual([true, true, 14]);
    handleMenuAction('view:zoom-reset');
    expect(get(editorFontSize)).toBe(13);

    handleMenuAction('tab:next');
    expect(get(activeTabId)).toBe('b');
    handleMenuAction('tab:prev');
    expect(get(activeTabId)).toBe('a');
    handleMenuAction('file:close-tab');
    expect(tabManager.closeNoteTab).toHaveBeenCalledWith('a');
    handleMenuAction('file:new-note');
    expect(tabManager.createAndOpenNote).toHaveBeenCalledTimes(1);

    setTabs(['a'], null);
    handleMenuAction('file:close-tab');
    expect(tabManager.closeNoteTab).toHaveBeenCalledTimes(1);
  });

  it('show a toast when creating or closing fails', async () => {
    const { newNote, closeTab, get } = await load();
    const { toastMessage } = await import('../stores/ui');
    // The failures are also written to the console; kept quiet here.
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    tabManager.createAndOpenNote.mockRejectedValueOnce('no workspace open');
    newNote();
    await vi.waitFor(() => expect(get(toastMessage)).toBe('Failed to create note'));
    tabManager.closeNoteTab.mockRejectedValueOnce('boom');
    closeTab('a');
    await vi.waitFor(() => expect(get(toastMessage)).toBe('Failed to close tab'));
    error.mockRestore();
  });
});

describe('the delete question', () => {
  it('names the first note by its title, or "Untitled" when it is not listed, and deletes all of them', async () => {
    const { requestDelete, get } = await load();
    const { notes } = await import('../stores/workspace');
    const { confirmDelete } = await import('../stores/confirmDelete');
    notes.set([{ id: 'b', title: 'Bee', createdMs: 0, mtimeMs: 0, size: 0 }]);

    requestDelete(['b', 'x']);
    const request = get(confirmDelete)!;
    expect([request.count, request.sampleTitle]).toEqual([2, 'Bee']);
    await request.onConfirm();
    expect(tabManager.deleteNotes).toHaveBeenCalledWith(['b', 'x']);

    requestDelete(['x']);
    expect(get(confirmDelete)!.sampleTitle).toBe('Untitled');
  });
});
