import { afterEach, describe, expect, it } from 'vitest';
import type { Pos } from '../editor/buffer/Buffer';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { get } from '../stores/observable';
import { revealRequest } from '../stores/reveal';
import { type RevealHost, followRevealRequests } from './reveal';

afterEach(() => revealRequest.set(null));

function editorFor(noteId: string, text: string) {
  const calls: string[] = [];
  const host: RevealHost = {
    noteId,
    buffer: RopeBuffer.fromString(text),
    select: (a: Pos, h: Pos) => calls.push(`select ${a.line}:${a.col}-${h.line}:${h.col}`),
    scrollPosCentered: (line, col) => calls.push(`centre ${line}:${col}`),
    focusEditor: () => calls.push('focus'),
  };
  return { host, calls };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('match reveal', () => {
  it("takes a pending request at mount: 'Hello' selects columns 4 to 9 of line 3, then centres and focuses", async () => {
    revealRequest.set({ id: 'n1', query: 'Hello' });
    const { host, calls } = editorFor('n1', 'one\ntwo\nthree\nsay hello');
    const stop = followRevealRequests(host);
    expect(get(revealRequest)).toBeNull();
    expect(calls).toEqual(['select 3:4-3:9']);
    await settle();
    expect(calls).toEqual(['select 3:4-3:9', 'centre 3:4', 'focus']);
    stop();
  });

  it("leaves another note's request pending for that note's editor", async () => {
    const other = editorFor('n1', 'hello');
    const stop = followRevealRequests(other.host);
    revealRequest.set({ id: 'n2', query: 'hello' });
    expect(get(revealRequest)).toEqual({ id: 'n2', query: 'hello' });
    expect(other.calls).toEqual([]);
    stop();

    const mine = editorFor('n2', 'x hello');
    followRevealRequests(mine.host)();
    await settle();
    expect(mine.calls).toEqual(['select 0:2-0:7', 'centre 0:2', 'focus']);
  });

  it('takes a later request while mounted, and moves nothing when the query occurs nowhere', async () => {
    const { host, calls } = editorFor('n1', 'text');
    const stop = followRevealRequests(host);
    revealRequest.set({ id: 'n1', query: 'absent' });
    await settle();
    expect(get(revealRequest)).toBeNull();
    expect(calls).toEqual([]);
    revealRequest.set({ id: 'n1', query: 'EX' });
    await settle();
    expect(calls).toEqual(['select 0:1-0:3', 'centre 0:1', 'focus']);
    stop();
    revealRequest.set({ id: 'n1', query: 'text' });
    expect(get(revealRequest)).not.toBeNull();
  });
});
