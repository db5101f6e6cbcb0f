import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EARLY_WAIT_MS, earlyAnswers } from './earlyAnswers';

function deferred() {
  let resolve!: (value: unknown) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => ((resolve = res), (reject = rej)));
  promise.catch(() => {});
  return { promise, resolve, reject };
}

/** The document's early commands: the open, and the read it sends from its handler of the open's answer. */
function documentSends(readsAfterOpen: boolean) {
  const open = deferred();
  const read = deferred();
  const early = [{ cmd: 'open_workspace', args: '{"path":"/w"}', answer: open.promise }];
  open.promise.then(
    () => {
      if (readsAfterOpen) early.push({ cmd: 'read_note', args: '{"id":"a"}', answer: read.promise });
    },
    () => {},
  );
  vi.stubGlobal('window', { klovEarly: early });
  return { open, read };
}

/** Whether the wait has ended after the given steps, each followed by the microtasks it lets run (no time passes). */
async function endedAfter(steps: (() => void)[]): Promise<boolean> {
  let ended = false;
  void earlyAnswers().then(() => (ended = true));
  await vi.advanceTimersByTimeAsync(0);
  for (const step of steps) {
    step();
    await vi.advanceTimersByTimeAsync(0);
  }
  return ended;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('earlyAnswers', () => {
  it('ends at once when the document sent nothing', async () => {
    vi.stubGlobal('window', {});
    expect(await endedAfter([])).toBe(true);
  });

  it.each([
    ['the open answered, the read not yet', true, 'open', false],
    ['the open and the read answered', true, 'both', true],
    ['the open answered with no tab to read', false, 'open', true],
    ['the open failed', true, 'open failed', true],
    ['the read failed', true, 'read failed', true],
    ['nothing answered', true, 'none', false],
  ] as const)('%s', async (_, reads, answers, ended) => {
    const { open, read } = documentSends(reads);
    const steps = {
      open: [() => open.resolve({})],
      both: [() => open.resolve({}), () => read.resolve({})],
      'open failed': [() => open.reject(new Error('io'))],
      'read failed': [() => open.resolve({}), () => read.reject(new Error('io'))],
      none: [],
    }[answers];
    expect(await endedAfter(steps)).toBe(ended);
  });

  it('ends at the limit when an answer does not come', async () => {
    documentSends(true);
    let ended = false;
    void earlyAnswers().then(() => (ended = true));
    await vi.advanceTimersByTimeAsync(EARLY_WAIT_MS - 1);
    expect(ended).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toBe(true);
  });
});
