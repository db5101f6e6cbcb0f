// The page's side of the shell: commands to the host, events from it. The dialog call lives in ./dialog,
// loaded on first use.
import { errorText, post } from './channel';

/** Calls a host command; resolves with its JSON answer, rejects with its error text (a string). */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let text: string | undefined;
  try {
    text = JSON.stringify(args);
  } catch (error) {
    throw `invalid args for command \`${cmd}\`: ${errorText(error)}`;
  }
  return (await post('klov_invoke', { cmd, args: text ?? 'null' })) as T;
}

/** The DOM event on the window through which the host delivers its events to the page. */
export const HOST_EVENT = 'klov:event';

export interface HostEventDetail {
  event: string;
  payload: unknown;
}

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<HostEventDetail>).detail;
    if (detail?.event === event) handler(detail.payload as T);
  };
  window.addEventListener(HOST_EVENT, listener);
  return Promise.resolve(() => window.removeEventListener(HOST_EVENT, listener));
}
