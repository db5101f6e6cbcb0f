// Closing the window: the host asks first, so that the tab states and the session of the last moments are
// stored before the page goes; it closes the window anyway when the page does not answer in time.

import { flushAllNow } from './sessionManager';

/** Listens for the host's close request; completes with the end of the listening, or null when it failed. */
export async function listenCloseRequest(): Promise<(() => void) | null> {
  try {
    const { invoke, listen } = await import('./shell');
    return await listen('app:close-requested', async () => {
      try {
        await flushAllNow();
        await invoke('close_window');
      } catch (err) {
        console.error('close window failed', err);
      }
    });
  } catch (err) {
    console.error('listen for close requests failed', err);
    return null;
  }
}
