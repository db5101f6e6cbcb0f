import { describe, expect, it } from 'vitest';
import { type Lines, newTracker, noteEdit, sameAsDisk } from './dirtyTracker';

/** An edit of whole lines: the lines [from, from + removed) become `lines`. */
type LineEdit = [from: number, removed: number, lines: string[]];

/** A text as an array of lines, counting the lines read. */
class Text implements Lines {
  reads = 0;
  constructor(public lines: string[]) {}
  get lineCount(): number {
    return this.lines.length;
  }
  getLine(index: number): string {
    this.reads++;
    return this.lines[index];
  }
}

const disk = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf'];

/**
 * Applies the edits one by one, as the editor's change notices report them, and after each compares the
 * tracker's answer with a comparison of the whole texts. `startClean`: the text starts as the disk text with
 * every line known equal (a tab read from its file); else nothing is known and the first answer reads.
 */
function answersAfter(edits: LineEdit[], startClean = true, start = disk) {
  const text = new Text([...start]);
  const tracker = newTracker(text.lineCount, startClean);
  const answers: boolean[] = [];
  const expected: boolean[] = [];
  if (!startClean) {
    answers.push(sameAsDisk(tracker, text, disk));
    expected.push(text.lines.join('\n') === disk.join('\n'));
  }
  for (const [from, removed, lines] of edits) {
    text.lines.splice(from, removed, ...lines);
    noteEdit(tracker, from, lines.length, text.lineCount);
    answers.push(sameAsDisk(tracker, text, disk));
    expected.push(text.lines.join('\n') === disk.join('\n'));
  }
  return { answers, expected };
}

describe('the dirty tracker against a plain comparison of the whole text', () => {
  const cases: [string, LineEdit[]][] = [
    ['a line changed at the head, then put back', [[0, 1, ['ALPHA']], [0, 1, ['alpha']]]],
    ['a line changed at the tail, then put back', [[6, 1, ['GOLF']], [6, 1, ['golf']]]],
    ['a line changed in the middle, then put back', [[3, 1, ['DELTA']], [3, 1, ['delta']]]],
    ['a line inserted at the head, then removed', [[0, 0, ['new']], [0, 1, []]]],
    ['a line inserted at the tail, then removed', [[7, 0, ['new']], [7, 1, []]]],
    ['a line inserted in the middle, then removed', [[3, 0, ['new']], [3, 1, []]]],
    ['a line removed at the head, then put back', [[0, 1, []], [0, 0, ['alpha']]]],
    ['a line removed at the tail, then put back', [[6, 1, []], [6, 0, ['golf']]]],
    ['a line removed in the middle, then put back', [[3, 1, []], [3, 0, ['delta']]]],
    ['two lines replaced by three, then by the two', [[2, 2, ['x', 'y', 'z']], [2, 3, ['charlie', 'delta']]]],
    ['a line replaced by the same line', [[4, 1, ['echo']]]],
    ['the whole text replaced by itself', [[0, 7, [...disk]]]],
    ['a line split in two, then joined again', [[1, 1, ['bra', 'vo']], [1, 2, ['bravo']]]],
    // A difference stays while edits come and go elsewhere.
    ['a change at the head kept while the tail is edited, put back', [[0, 1, ['A']], [6, 1, ['G']], [6, 1, ['golf']]]],
    ['a change at the tail kept while the head is edited, put back', [[6, 1, ['G']], [0, 1, ['A']], [0, 1, ['alpha']]]],
    ['a change kept while lines are added after it and removed', [[1, 1, ['B']], [5, 0, ['n1', 'n2']], [5, 2, []]]],
    ['a change kept while lines are added before it and removed', [[5, 1, ['F']], [1, 0, ['n1', 'n2']], [1, 2, []]]],
    [
      'a change kept while lines are added on both sides, then taken away',
      [[3, 1, ['D']], [0, 0, ['n']], [8, 0, ['m']], [0, 1, []], [7, 1, []]],
    ],
    // Edits that touch the line found to differ.
    ['the differing line put back', [[2, 1, ['C']], [2, 1, ['charlie']]]],
    ['the differing line removed, and another in its place', [[2, 1, ['C']], [2, 1, []], [2, 0, ['charlie']]]],
    ['put back, lines moved before it', [[4, 1, ['E']], [0, 0, ['n']], [0, 1, []], [4, 1, ['echo']]]],
    ['put back while a line added before it is there', [[4, 1, ['E']], [0, 0, ['n']], [5, 1, ['echo']], [0, 1, []]]],
    ['put back, lines moved after it', [[2, 1, ['C']], [5, 0, ['n']], [5, 1, []], [2, 1, ['charlie']]]],
    // The two sides of the differing line are edited so that its number from the start and from the end both
    // change: only a read can tell, and here the text is the disk text again.
    [
      'lines shifted on both sides of a difference that is then undone',
      [[3, 1, ['D']], [0, 1, []], [5, 0, ['golf2']], [5, 1, []], [0, 0, ['alpha']], [3, 1, ['delta']]],
    ],
    ['the same lines moved by one: the first line taken to the end', [[0, 1, []], [6, 0, ['alpha']]]],
  ];

  it.each(cases)('%s', (_, edits) => {
    const { answers, expected } = answersAfter(edits);
    expect(answers).toEqual(expected);
  });

  it.each<[string, string[], LineEdit[]]>([
    ['a text that starts different, edited back', ['alpha', 'B', ...disk.slice(2)], [[1, 1, ['bravo']]]],
    ['a text that starts with a line too many, removed', [...disk, 'extra'], [[7, 1, []]]],
    ['a text that starts equal, edited away and back', disk, [[5, 1, ['F']], [5, 1, ['foxtrot']]]],
  ])('%s, nothing known at the start', (_, start, edits) => {
    const { answers, expected } = answersAfter(edits, false, start);
    expect(answers).toEqual(expected);
  });

  it('matches the comparison through a long run of random edits, half of them taken back', () => {
    // A fixed generator, so that a failure shows again.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 48271) % 2147483647;
      return seed % n;
    };
    const words = ['alpha', 'bravo', 'charlie', 'x', ''];
    const text = [...disk];
    const edits: LineEdit[] = [];
    // The inverse of each edit not yet taken back, last first: taking edits back is how a text comes back
    // to the disk text, with the differing line followed through edits on either side meanwhile.
    const undo: LineEdit[] = [];
    for (let i = 0; i < 4000; i++) {
      let edit: LineEdit;
      if (undo.length > 0 && random(2) === 0) {
        edit = undo.pop()!;
      } else {
        const from = random(text.length + 1);
        const removed = Math.min(random(3), text.length - from);
        const lines = Array.from({ length: random(3) }, () => words[random(words.length)]);
        // The text keeps at least one line, as a buffer does.
        if (text.length - removed + lines.length === 0) lines.push('');
        edit = [from, removed, lines];
        undo.push([from, lines.length, text.slice(from, from + removed)]);
      }
      text.splice(edit[0], edit[1], ...edit[2]);
      edits.push(edit);
    }
    const { answers, expected } = answersAfter(edits);
    expect(answers).toEqual(expected);
    expect(expected.filter(Boolean).length).toBeGreaterThan(100);
  });
});

describe('what the tracker reads', () => {
  const long = Array.from({ length: 10_000 }, (_, i) => `line ${i}`);

  it.each<[string, number, LineEdit[]]>([
    // The edit's own line, reached from either end, and no other.
    ['one line typed in a clean text', 2, [[5000, 1, ['typed']]]],
    // The line found to differ stays known: typing far from it, on a line-count-keeping edit, reads nothing.
    ['typing far after a change', 0, [[100, 1, ['changed']], [9000, 1, ['typed']]]],
    ['typing far before a change', 0, [[9000, 1, ['changed']], [100, 1, ['typed']]]],
  ])('%s reads %i line(s) on the last edit', (_, reads, edits) => {
    const text = new Text([...long]);
    const tracker = newTracker(text.lineCount, true);
    for (const [i, [from, removed, lines]] of edits.entries()) {
      text.lines.splice(from, removed, ...lines);
      noteEdit(tracker, from, lines.length, text.lineCount);
      if (i === edits.length - 1) text.reads = 0;
      expect(sameAsDisk(tracker, text, long)).toBe(false);
    }
    expect(text.reads).toBe(reads);
  });
});
