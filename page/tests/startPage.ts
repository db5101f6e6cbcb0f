// Loads the page's flows afresh over a fake host, as a page start does: every module's state is new, while
// the host (and so the stored session and the note files) is whatever the test hands in.

import { vi } from 'vitest';
import type { FakeHost } from './fakeBackend';
import { freshStorage } from './memoryStorage';

export async function startPage(host: FakeHost, stored: Record<string, string> = {}) {
  const storage = freshStorage(stored);
  // Only the unload listener needs a window.
  vi.stubGlobal('window', new EventTarget());
  (await import('../src/lib/client/ipc')).setBackend(host);
  return {
    storage,
    session: await import('../src/lib/flows/sessionManager'),
    tabs: await import('../src/lib/flows/tabManager'),
    tabStore: await import('../src/lib/stores/tabs'),
    workspace: await import('../src/lib/stores/workspace'),
    ui: await import('../src/lib/stores/ui'),
    confirmClose: (await import('../src/lib/stores/confirmClose')).confirmClose,
  };
}

export type Page = Awaited<ReturnType<typeof startPage>>;
