import { describe, expect, it, vi } from 'vitest';

const order: string[] = [];
let onClose: (() => Promise<void>) | null = null;
const shell = vi.hoisted(() => ({ listen: vi.fn() }));
const session = vi.hoisted(() => ({ flushAllNow: vi.fn() }));
vi.mock('../shell', () => shell);
vi.mock('./sessionManager', () => session);

describe('a close request', () => {
  it('stores everything first and only then closes the window', async () => {
    const unlisten = vi.fn();
    shell.listen.mockImplementation(async (_event: string, handler: () => Promise<void>) => {
      onClose = handler;
      return unlisten;
    });
    let finishFlush = () => {};
    session.flushAllNow.mockImplementation(
      () => new Promise<void>((resolve) => (finishFlush = () => (order.push('flushed'), resolve()))),
    );
    vi.stubGlobal('window', { close: () => order.push('window closed') });

    const { listenCloseRequest } = await import('./closeRequest');
    expect(await listenCloseRequest()).toBe(unlisten);
    expect(shell.listen.mock.calls[0][0]).toBe('app:close-requested');

    const closing = onClose!();
    await Promise.resolve();
    expect(order).toEqual([]);
    finishFlush();
    await closing;
    expect(order).toEqual(['flushed', 'window closed']);
    vi.unstubAllGlobals();
  });
});
