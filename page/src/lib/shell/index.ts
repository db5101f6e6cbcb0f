// The page's side of the shell: commands to the host, events from it. The dialog call lives in ./dialog,
// loaded on first use.
import { errorText, post } from './channel';

/** A command the document sent while the page's code still loaded, and the host's pending answer, parsed. */
export interface EarlyCommand {
  cmd: string;
  args: string;
  answer: Promise<unknown>;
}

declare global {
  interface Window {
    klovEarly?: EarlyCommand[];
  }
}

/**
 * The answer of a command sent before this code loaded (index.html opens the remembered workspace and reads
 * the tab shown first, so that the host works on them while the page loads), for the first call of that
 * command: taken when it is the very same call. A call of that command with other arguments drops every early
 * answer, since the page has gone another way and a later call must never get an old answer; so does a
 * second open of a workspace, after which the early read belongs to a workspace the page has left.
 */
function takeEarly(cmd: string, args: string): Promise<unknown> | null {
  const early = globalThis.window?.klovEarly;
  const at = early?.findIndex((e) => e.cmd === cmd) ?? -1;
  if (at < 0) {
    if (early && cmd === 'open_workspace') delete window.klovEarly;
    return null;
  }
  const [taken] = early!.splice(at, 1);
  if (taken.args === args) return taken.answer;
  delete window.klovEarly;
  return null;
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
  if (!early) return (await post('klov_invoke', message)) as T;
  try {
    return (await early) as T;
  } catch (error) {
    throw errorText(error);
  }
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
