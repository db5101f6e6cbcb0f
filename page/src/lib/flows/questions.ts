// Answering a question dialog: the request is cleared before its action runs, so the dialog disappears at
// once and a new question that the action (or anything else) posts is shown normally.

import { type Writable, get } from '../stores/observable';

/** Takes the pending request, clears it, then runs and waits for the chosen action. */
export async function answer<R>(question: Writable<R | null>, action: (request: R) => void | Promise<void>): Promise<void> {
  const request = get(question);
  if (request === null) return;
  question.set(null);
  try {
    await action(request);
  } catch (e) {
    // The actions report their own failures; this only keeps an unexpected one from going unnoticed.
    console.error('question action failed', e);
  }
}
