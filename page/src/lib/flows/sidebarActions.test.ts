import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStorage } from '../../../tests/memoryStorage';
import type { Note } from '../client/ipc';

const tabManager = vi.hoisted(() => ({
  LAST_WORKSPACE_KEY: 'klov-pad:lastWorkspace',
  loadWorkspace: vi.fn(async (_path: string) => {}),
  openNote: vi.fn(async (_id: string) => {}),
  closeNoteTab: vi.fn(),
  createAndOpenNote: vi.fn(),
  deleteNotes: vi.fn(async (_ids: string[]) => {}),
}));
const ipc = vi.hoisted(() => ({
  pickWorkspace: vi.fn(async (): Promise<string | null> => '/picked'),
  revealNote: vi.fn(async (_id: string) => null),
}));
vi.mock('./tabManager', () => tabManager);
vi.mock('../client/ipc', () => ({ ipc }));

let error: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.clearAllMocks();
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});

const DAY = 86_400_000;
const note = (id: string, day: number): Note => ({ id, title: id.toUpperCase(), createdMs: 0, mtimeMs: day * DAY, size: 0 });

async function load(stored: Record<string, string> = {}) {
  freshStorage(stored);
  const sidebar = await import('./sidebarActions');
  const { get } = await import('../stores/observable');
  const ui = await import('../stores/ui');
  const { notes, sortedGroups } = await import('../stores/workspace');
  const { contextMenu } = await import('../stores/contextMenu');
  const { confirmDelete } = await import('../stores/confirmDelete');
  // Newest day first: a, b on day 3; c, d, e on day 1.
  notes.set([note('a', 3), note('b', 3), note('c', 1), note('d', 1), note('e', 1)]);
  const click = (id: string, mods: Partial<MouseEvent> = {}) =>
    sidebar.handleEntryClick(id, { shiftKey: false, ctrlKey: false, metaKey: false, ...mods } as MouseEvent);
  const rightClick = (id: string) => sidebar.handleEntryContextMenu(id, { clientX: 40, clientY: 70 } as MouseEvent);
  const selection = () => [...get(ui.selectedNoteIds)];
  const menu = () => get(contextMenu)!;
  return { ...sidebar, ...ui, get, click, rightClick, selection, menu, confirmDelete, sortedGroups };
}

describe('row clicks', () => {
  it('a plain click opens the note; Mod and Shift clicks only select', async () => {
    const { click, selection } = await load();
    click('a');
    click('c', { ctrlKey: true });
    click('d', { shiftKey: true });
    expect(selection()).toEqual(['c', 'd']);
    expect(tabManager.openNote.mock.calls).toEqual([['a']]);
  });

  it('a range is taken over the rows listed now: an anchor in a collapsed group gives the row alone', async () => {
    const { click, selection, toggleGroup, get, sortedGroups } = await load();
    click('a');
    toggleGroup(get(sortedGroups)[0].key);
    click('d', { shiftKey: true });
    expect(selection()).toEqual(['d']);
  });
});

describe('row context menu', () => {
  it('on an unselected row: selects it, offers reveal and a plain delete', async () => {
    const { click, rightClick, selection, menu, get, selectionAnchor } = await load();
    click('a');
    click('b', { ctrlKey: true });
    click('c', { ctrlKey: true });
    rightClick('e');
    expect(selection()).toEqual(['e']);
    expect(get(selectionAnchor)).toBe('e');
    const { x, y, items } = menu();
    expect([x, y]).toEqual([40, 70]);
    expect(items.map((i) => [i.label, !!i.disabled, !!i.danger])).toEqual([
      ['Finder에서 보기', false, false],
      ['삭제', false, true],
    ]);
    await items[0].onSelect();
    expect(ipc.revealNote).toHaveBeenCalledWith('e');
  });

  it('inside a selection of three: keeps it, disables reveal, deletes all three', async () => {
    const { click, rightClick, selection, menu, get, confirmDelete } = await load();
    click('c');
    click('a', { ctrlKey: true });
    click('e', { ctrlKey: true });
    rightClick('a');
    expect(selection()).toEqual(['c', 'a', 'e']);
    const [reveal, remove] = menu().items;
    expect([reveal.disabled, remove.label]).toEqual([true, '삭제 (3개)']);
    await remove.onSelect();
    const request = get(confirmDelete)!;
    expect([request.count, request.sampleTitle]).toEqual([3, 'C']);
    await request.onConfirm();
    expect(tabManager.deleteNotes).toHaveBeenCalledWith(['c', 'a', 'e']);
  });

  it('a failed reveal shows its toast', async () => {
    const { rightClick, menu, get, toastMessage } = await load();
    ipc.revealNote.mockRejectedValueOnce('io: missing');
    rightClick('b');
    await menu().items[0].onSelect();
    expect(get(toastMessage)).toBe('Failed to reveal in Finder');
  });
});

describe('workspace folders', () => {
  it('"Open…" loads the picked folder; cancelling or a failing picker does nothing', async () => {
    const { chooseWorkspace, get, toastMessage } = await load();
    await chooseWorkspace();
    expect(tabManager.loadWorkspace).toHaveBeenCalledWith('/picked');
    ipc.pickWorkspace.mockResolvedValueOnce(null);
    ipc.pickWorkspace.mockRejectedValueOnce('picker failed');
    await chooseWorkspace();
    await chooseWorkspace();
    expect(tabManager.loadWorkspace).toHaveBeenCalledTimes(1);
    expect(get(toastMessage)).toBeNull();
  });

  it('a failing open shows its toast', async () => {
    const { chooseWorkspace, get, toastMessage } = await load();
    tabManager.loadWorkspace.mockRejectedValueOnce('sqlite: locked');
    await chooseWorkspace();
    expect(get(toastMessage)).toBe('Failed to open workspace');
  });

  it('the remembered workspace is reopened at start; a failure reaches only the console', async () => {
    const { restoreLastWorkspace, get, toastMessage } = await load({ 'klov-pad:lastWorkspace': '/last' });
    tabManager.loadWorkspace.mockRejectedValueOnce('gone');
    restoreLastWorkspace();
    expect(tabManager.loadWorkspace).toHaveBeenCalledWith('/last');
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('restore last workspace failed', 'gone'));
    expect(get(toastMessage)).toBeNull();

    const again = await load({ 'klov-pad:lastWorkspace': '' });
    again.restoreLastWorkspace();
    expect(tabManager.loadWorkspace).toHaveBeenCalledTimes(1);
  });
});
