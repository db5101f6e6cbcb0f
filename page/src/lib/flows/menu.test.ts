import { beforeEach, describe, expect, it, vi } from 'vitest';

let handler: ((payload: string) => void) | null = null;
const unlisten = vi.fn();
const listen = vi.fn(async (_event: string, h: (payload: string) => void) => {
  handler = h;
  return unlisten;
});
vi.mock('../shell', () => ({ listen, invoke: vi.fn() }));

beforeEach(() => {
  vi.resetModules();
  handler = null;
  listen.mockClear();
});

describe('menu bridge', () => {
  it('fires each host event as a new MenuEvent with the next sequence number', async () => {
    const { initMenuBridge, menuAction } = await import('./menu');
    const seen: unknown[] = [];
    menuAction.subscribe((e) => seen.push(e));
    const stop = await initMenuBridge();
    expect(listen.mock.calls[0][0]).toBe('menu:action');
    handler!('edit:undo');
    handler!('edit:undo');
    handler!('not:an-action');
    expect(seen).toEqual([
      null,
      { action: 'edit:undo', seq: 1 },
      { action: 'edit:undo', seq: 2 },
      { action: 'not:an-action', seq: 3 },
    ]);
    expect(stop).toBe(unlisten);
  });

  it('completes with null when subscribing fails, and local firing still works', async () => {
    listen.mockRejectedValueOnce(new Error('no shell'));
    const { initMenuBridge, fireMenuAction, menuAction } = await import('./menu');
    await expect(initMenuBridge()).resolves.toBeNull();
    fireMenuAction('view:zoom-in');
    let current: unknown;
    menuAction.subscribe((e) => (current = e))();
    expect(current).toEqual({ action: 'view:zoom-in', seq: 1 });
  });
});
