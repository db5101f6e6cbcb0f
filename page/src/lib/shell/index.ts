// The page's side of the shell: commands to the host, events from it. The dialog call lives in ./dialog,
// loaded on first use.
import { errorText, post, settle } from './channel';

/** A command the document sent while the page's code still loaded, and the host's pending answer. */
export interface EarlyCommand {
  cmd: string;
  args: string;
  reply: Promise<unknown>;
}

declare global {
  interface Window {
    klovEarly?: EarlyCommand;
  }
}

/**
 * The answer of the command sent before this code loaded (index.html sends the open of the remembered
 * workspace so that the host works on it while the page loads), for the first call of that command: taken
 * when it is the very same call, dropped otherwise, so that a later call never gets an old answer.
 */
function takeEarly(cmd: string, args: string): Promise<unknown> | null {
  const early = globalThis.window?.klovEarly;
  if (early?.cmd !== cmd) return null;
  delete window.klovEarly;
  return early.args === args ? early.reply : null;
}

/** Calls a host command; resolves with its JSON answer, rejects with its error text (a string). */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let text: string | undefined;
  try {
    text = JSON.stringify(args);
  } catch (error) {
    throw `invalid args for command \`${cmd}\`: ${errorText(error)}`;
  }
  const message = { cmd, args: text ?? 'null' };
  const early = takeEarly(message.cmd, message.args);
  return (await (early ? settle(early) : post('klov_invoke', message))) as T;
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
