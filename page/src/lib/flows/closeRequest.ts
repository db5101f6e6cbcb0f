// Closing the window: the host asks first, so that the tab states and the session of the last moments are
// stored before the page goes. The page answers by closing itself, which closes the window at once; the host
// closes it anyway when the page does not answer in time.

import { flushAllNow } from './sessionManager';

/** Listens for the host's close request; completes with the end of the listening, or null when it failed. */
export async function listenCloseRequest(): Promise<(() => void) | null> {
  try {
    const { listen } = await import('../shell');
    return await listen('app:close-requested', async () => {
      await flushAllNow();
      window.close();
    });
  } catch (err) {
    console.error('listen for close requests failed', err);
    return null;
  }
}
