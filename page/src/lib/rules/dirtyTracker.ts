// Tells whether a text being edited still equals the text on disk, reading as few lines as it can: a key
// press must cost the same in a 16 MB note as in a short one, so the text is never joined, and an edit
// rereads only the lines around it.
//
// The invariant, kept by `noteEdit` after every edit and by `sameAsDisk` as it reads lines:
// - the first `equalHead` lines of the text equal the disk text's first `equalHead` lines, and its last
//   `equalTail` lines equal the disk text's last `equalTail` lines;
// - when `witness` is set and the text has as many lines as the disk text, the text's line `witness.line`
//   differs from the disk text's line of that number: the texts differ.
// Both are lower bounds on what is known: nothing is lost by knowing less, only lines read again.

/** The lines of a text, read one at a time. */
export interface Lines {
  readonly lineCount: number;
  getLine(index: number): string;
}

/**
 * A line found unequal to the disk text's line of the same number, when both had as many lines. While every
 * edit since lay after it, or every edit since lay before it, any edit on the other side keeping the line
 * count, the same comparison stands whenever the counts agree again: the text still differs, and no line
 * need be read. An edit typed far from a change elsewhere in a long note then reads only its own lines.
 */
export interface Witness {
  line: number;
  /** Every edit before it kept the line count: it is compared by its number from the start. */
  fromStart: boolean;
  /** Every edit after it kept the line count: it is compared by its number from the end. */
  fromEnd: boolean;
}

export interface DirtyTracker {
  equalHead: number;
  equalTail: number;
  /** The text's line count as of the last edit noted, to read the old range of the next one. */
  lineCount: number;
  witness: Witness | null;
}

/** A tracker for a text of `lineCount` lines: `known` that it equals the disk text, or nothing known yet. */
export function newTracker(lineCount: number, known: boolean): DirtyTracker {
  const equal = known ? lineCount : 0;
  return { equalHead: equal, equalTail: equal, lineCount, witness: null };
}

/** Forgets what was known: the disk text changed. */
export function forgetTracked(tracker: DirtyTracker): void {
  tracker.equalHead = 0;
  tracker.equalTail = 0;
  tracker.witness = null;
}

/** Notes an edit that put `added` lines from `fromLine` on, leaving the text `lineCount` lines long. */
export function noteEdit(tracker: DirtyTracker, fromLine: number, added: number, lineCount: number): void {
  const removed = tracker.lineCount - (lineCount - added);
  tracker.equalHead = Math.min(tracker.equalHead, fromLine);
  tracker.equalTail = Math.min(tracker.equalTail, lineCount - fromLine - added);
  tracker.witness = removed < 0 ? null : followWitness(tracker.witness, fromLine, removed, added);
  tracker.lineCount = lineCount;
}

/**
 * The witness after the lines [from, from + removed) became `added` lines, or null when the edit touched it or
 * broke both of its alignments.
 */
function followWitness(witness: Witness | null, from: number, removed: number, added: number): Witness | null {
  if (witness === null) return null;
  const keepsCount = added === removed;
  let { line, fromStart, fromEnd } = witness;
  if (from > line) {
    fromEnd &&= keepsCount;
  } else if (from + removed <= line) {
    line += added - removed;
    fromStart &&= keepsCount;
  } else {
    return null;
  }
  return fromStart || fromEnd ? { line, fromStart, fromEnd } : null;
}

/** Whether `text` equals the disk text, widening the known-equal head and tail as it reads. */
export function sameAsDisk(tracker: DirtyTracker, text: Lines, diskLines: readonly string[]): boolean {
  const n = text.lineCount;
  if (n !== diskLines.length) return false;
  if (tracker.witness) return false;
  while (tracker.equalHead < n - tracker.equalTail) {
    if (text.getLine(tracker.equalHead) !== diskLines[tracker.equalHead]) break;
    tracker.equalHead++;
  }
  while (tracker.equalTail < n - tracker.equalHead) {
    const i = n - 1 - tracker.equalTail;
    if (text.getLine(i) !== diskLines[i]) break;
    tracker.equalTail++;
  }
  if (tracker.equalHead + tracker.equalTail < n) {
    // The walk from the start stopped at a line that differs.
    tracker.witness = { line: tracker.equalHead, fromStart: true, fromEnd: true };
    return false;
  }
  // Every line is equal, so it is known from either end: an edit then walks again only the lines it
  // changed, not every line after it (Enter and BackSpace at the top of a long note).
  tracker.equalHead = n;
  tracker.equalTail = n;
  return true;
}
