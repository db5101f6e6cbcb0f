// The page's side of the shell: commands to the host, events from it. The dialog call lives in ./dialog,
// loaded on first use.

/** Calls a host command; resolves with its JSON answer, rejects with its error text (a string). */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  void cmd;
  void args;
  return Promise.reject('the shell is not connected');
}

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  void event;
  void handler;
  return Promise.resolve(() => {});
}
