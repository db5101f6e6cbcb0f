// The page is built once the document's early commands are answered: the remembered workspace opened and the
// tab shown first read. Built before, the workbench is laid out and drawn without them, the pane empty, and
// the text comes in a later frame; built after, the first frame that shows the workbench shows the text. The
// answers usually come while the page's code loads; a slow host (a large note to read) holds the build no
// longer than the limit.

export const EARLY_WAIT_MS = 300;

const settled = (answer: Promise<unknown>) =>
  answer.then(
    () => {},
    () => {},
  );

/** Resolves once the early commands are answered or have failed, at once when there are none. */
async function answered(): Promise<void> {
  const early = globalThis.window?.klovEarly;
  const open = early?.find((e) => e.cmd === 'open_workspace');
  if (!early || !open) return;
  await settled(open.answer);
  // The document sends the read from its own handler of the open's answer, which ran before this one.
  const read = early.find((e) => e.cmd === 'read_note');
  if (read) await settled(read.answer);
}

/** Resolves once the early commands are answered, or after `limitMs`. */
export function earlyAnswers(limitMs = EARLY_WAIT_MS): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, limitMs)));
  return Promise.race([answered(), limit]).finally(() => clearTimeout(timer));
}
