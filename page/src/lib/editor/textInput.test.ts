// The editor's text input played event by event, in the orders WebKit sends them, against a stand-in editor
// that logs what it is asked to do.

import { describe, expect, it } from 'vitest';
import { press } from '../../../tests/keyPress';
import type { EditorKeyPress } from './keyAction';
import { TextInput, type TextInputHost } from './textInput';

type Event =
  | ['key', string, Partial<EditorKeyPress>?]
  | ['beforeinput', string, string | null]
  | ['input', string]
  | ['field', string]
  | ['start']
  | ['update', string]
  | ['end', string | null]
  | ['frame']
  | ['clock', number];

/** Plays `events`; answers the editor's calls and, for each event the editor took, "prevented". */
function play(events: Event[], findOpen = false): string[] {
  const log: string[] = [];
  let field = '';
  let now = 0;
  let frames: (() => void)[] = [];
  const host: TextInputHost = {
    insert: (text, since) => log.push(since === undefined ? `insert ${text}` : `insert ${text} typed at ${since}`),
    dispatch: (command) => log.push(command.type),
    save: () => log.push('save'),
    closeFind() {
      if (!findOpen) return false;
      findOpen = false;
      log.push('close find');
      return true;
    },
    startComposition: () => log.push('composition starts'),
    showComposition: (text) => log.push(text === null ? 'no composition' : `show ${text}`),
    keepTyping: () => log.push('typing'),
    takeFieldText() {
      const text = field;
      field = '';
      return text;
    },
    nextFrame: (f) => frames.push(f),
    pageLines: () => 18,
    now: () => now,
  };
  const input = new TextInput(host);
  const prevented = (taken: boolean) => taken && log.push('prevented');
  for (const e of events) {
    if (e[0] === 'key') prevented(input.keydown(press(e[1], e[2])));
    else if (e[0] === 'beforeinput') prevented(input.beforeInput({ inputType: e[1], data: e[2] }));
    else if (e[0] === 'input') input.input({ inputType: e[1] });
    else if (e[0] === 'field') field = e[1];
    else if (e[0] === 'start') input.compositionStart();
    else if (e[0] === 'update') input.compositionUpdate({ data: e[1] });
    else if (e[0] === 'end') input.compositionEnd({ data: e[1] });
    else if (e[0] === 'frame') {
      const run = frames;
      frames = [];
      run.forEach((f) => f());
    } else now = e[1];
  }
  return log;
}

// A key the input method takes, as WebKitGTK reports it, and the syllable's text as it changes.
const imeKey = (composing: boolean): Event => ['key', 'Unidentified', { keyCode: 229, isComposing: composing }];
const update = (text: string): Event[] => [
  ['update', text],
  ['field', text],
  ['input', 'insertCompositionText'],
];
// A commit as WebKitGTK sends it from IBus: the composed text taken out and the composition ended, the key
// sent again, the committed text offered as an insertion from the composition (which may land in the text
// area where the platform does not let the page refuse it), and a second compositionend carrying it.
const commit = (text: string): Event[] => [
  ['beforeinput', 'deleteCompositionText', null],
  ['field', ''],
  ['input', 'deleteCompositionText'],
  ['end', ''],
  imeKey(false),
  ['beforeinput', 'insertFromComposition', text],
  ['field', text],
  ['input', 'insertFromComposition'],
  ['end', text],
];

describe('text input', () => {
  it.each<[string, Event[], string[], boolean?]>([
    ['a printable key is inserted from the key press', [['key', 'a']], ['insert a', 'prevented']],
    [
      'other text comes through the text-input event, once',
      [
        ['key', 'é'],
        ['beforeinput', 'insertText', 'é'],
        ['beforeinput', 'insertLineBreak', null],
      ],
      ['insert é', 'prevented'],
    ],
    ['text that slipped into the text area is taken out and inserted', [['field', 'ß'], ['input', 'insertText']], ['insert ß']],
    ['Escape closes an open find bar', [['key', 'Escape']], ['close find', 'prevented'], true],
    ['Escape without a find bar is the web view’s', [['key', 'Escape']], []],
    ['a key of the table runs its command', [['key', 'Z', { ctrlKey: true }]], ['undo', 'prevented']],
    [
      'a syllable: every key is the input method’s, and the text goes in once, with the time its typing began',
      [
        ['clock', 5],
        imeKey(false),
        ['start'],
        ...update('ㅎ'),
        ['clock', 105],
        imeKey(true),
        ...update('하'),
        ['clock', 205],
        // Escape ends the composition: the input method's key, also with the find bar open.
        ['key', 'Escape', { isComposing: true }],
        ...commit('하'),
      ],
      [
        ...['typing', 'show ', 'composition starts', 'show ㅎ', 'typing'],
        ...['typing', 'show 하', 'typing'],
        'typing',
        ...['no composition', 'typing', 'prevented', 'no composition', 'insert 하 typed at 5'],
      ],
      true,
    ],
    [
      // On Windows the first key press of a composition reads "Process" and comes before compositionstart.
      'the first key press of a composition reads "Process"',
      [['key', 'Process'], ['start'], ['update', '가'], ['end', '가']],
      ['typing', 'show ', 'composition starts', 'show 가', 'typing', 'no composition', 'insert 가 typed at 0'],
    ],
    [
      'a Tab pressed during a composition goes in after its text, at the next frame',
      [['start'], ['update', '한'], ['key', 'Tab', { isComposing: true }], ['end', '한'], ['frame']],
      [
        ...['show ', 'composition starts', 'show 한', 'typing'],
        ...['typing', 'prevented'],
        ...['no composition', 'insert 한 typed at 0'],
        'insert \t',
      ],
    ],
    [
      'a Tab pressed during a composition waits for the text of a commit in two halves',
      [['start'], ['update', '한'], ['key', 'Tab', { isComposing: true }], ['end', ''], ['frame'], ['end', '한'], ['frame']],
      [
        ...['show ', 'composition starts', 'show 한', 'typing'],
        ...['typing', 'prevented'],
        ...['no composition', 'no composition', 'insert 한 typed at 0'],
        'insert \t',
      ],
    ],
    [
      'a Tab pressed again by the platform after the composition goes in once',
      [['start'], ['key', 'Tab', { isComposing: true }], ['end', '한'], ['key', 'Tab'], ['frame']],
      [
        ...['show ', 'composition starts', 'typing', 'prevented'],
        ...['no composition', 'insert 한 typed at 0'],
        ...['insert \t', 'prevented'],
      ],
    ],
    [
      'what comes before that frame goes in after the Tab',
      [['start'], ['key', 'Tab', { isComposing: true }], ['end', '한'], ['key', 'a'], ['start'], ['frame']],
      [
        ...['show ', 'composition starts', 'typing', 'prevented'],
        ...['no composition', 'insert 한 typed at 0'],
        ...['insert \t', 'insert a', 'prevented'],
        ...['show ', 'composition starts'],
      ],
    ],
  ])('%s', (_name, events, log, findOpen) => {
    expect(play(events, findOpen)).toEqual(log);
  });
});
