// The page's end of the host's script message handlers. Every message is JSON text, so nothing the page sends
// can fail to cross to the host; the host answers JSON text too, or rejects with its error text.

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

export type HandlerName = 'klov_invoke' | 'klov_dialog';

/** The text a rejection carries: the host's error message, or what went wrong on the way. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Sends a message to one of the host's handlers; resolves with the parsed JSON answer. */
export async function post(handler: HandlerName, message: unknown): Promise<unknown> {
  const target = globalThis.window?.webkit?.messageHandlers?.[handler];
  if (!target) throw 'the shell is not connected';
  let sent: Promise<unknown>;
  try {
    sent = target.postMessage(message);
  } catch (error) {
    throw errorText(error);
  }
  return settle(sent);
}

/** The parsed JSON answer to a message already posted; rejects with the error text. */
async function settle(sent: Promise<unknown>): Promise<unknown> {
  let reply: unknown;
  try {
    reply = await sent;
  } catch (error) {
    throw errorText(error);
  }
  if (typeof reply !== 'string') throw `the shell answered ${typeof reply} instead of JSON text`;
  return JSON.parse(reply);
}
