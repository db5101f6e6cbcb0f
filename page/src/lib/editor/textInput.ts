// The editor's text input: what each key press, text-input event and composition event of its hidden text
// area does, in the order WebKit sends them. It reads only the event fields it is given and acts through the
// editor (`TextInputHost`), so the orders of events an input method produces can be played to it in tests.
//
// WebKitGTK with IBus sends, for each key the input method takes: keydown (key code
// 229; "Process" elsewhere), then compositionstart before the first one, compositionupdate with the text being
// composed, and input events marked as composing. A syllable is committed when the next one starts (or a key
// such as Space or an arrow ends it): the composed text is taken out of the text area and the composition
// ends with no text; the key comes again; the committed text is offered as "insertFromComposition" and a
// second compositionend carries it; a key the input method lets through (Space, Tab, an arrow) comes last.
// A composition given up ends like the first half of a commit, with nothing after.

import type { Command } from './commands';
import { type EditorKeyPress, keyAction } from './keyAction';

export interface TextInputHost {
  /** Inserts text at the caret, in place of the selection; `typedSince`: when the user began typing it. */
  insert(text: string, typedSince?: number): void;
  dispatch(command: Command): void;
  save(): void;
  /** Closes the find bar; false when it was not open. */
  closeFind(): boolean;
  /** A composition begins where the selection is: the composed text will take its place. */
  startComposition(): void;
  /** The text being composed, drawn at the caret; null when no composition is under way. */
  showComposition(text: string | null): void;
  /** A key press or a composition update whose text the input method still holds. */
  keepTyping(): void;
  /** The text area's text, which it gives up. */
  takeFieldText(): string;
  /** Runs `f` at the next animation frame, unless the editor is gone by then. */
  nextFrame(f: () => void): void;
  pageLines(): number;
  now(): number;
}

export interface TextEventFields {
  inputType: string;
  data: string | null;
}

// WebKit ends a composition (compositionend) before it inserts the committed text, and then inserts it as
// "insertFromComposition": compositionend has taken that text already, so it must not go in twice.
const fromComposition = (e: Pick<TextEventFields, 'inputType'>) => e.inputType === 'insertFromComposition';

export class TextInput {
  private composing = false;
  private composedSince = 0;
  /** A Tab pressed during the composition, inserted after its text. */
  private pendingTab = false;

  constructor(private readonly host: TextInputHost) {}

  /** A key press; true when the editor took it, and its default is to be prevented. */
  keydown(e: EditorKeyPress): boolean {
    const action = keyAction(e, this.composing, this.host.pageLines());
    if (action.kind === 'compose') {
      this.host.keepTyping();
      if (!action.tab) return false;
      // A Tab that the input method lets through would move the focus out of the editor in the middle of
      // the composition; it is inserted after the composed text instead.
      this.pendingTab = true;
      return true;
    }
    if (e.key === 'Escape' && this.host.closeFind()) return true;
    if (action.kind !== 'tab') this.insertPendingTab();
    switch (action.kind) {
      case 'tab':
        this.pendingTab = false;
        this.host.insert('\t');
        return true;
      case 'save':
        this.host.save();
        return true;
      case 'command':
        this.host.dispatch(action.command);
        return true;
      case 'insert':
        this.host.insert(action.text);
        return true;
      case 'default':
        return false;
    }
  }

  /** Text about to go into the text area; true when the editor took it. */
  beforeInput(e: TextEventFields): boolean {
    if (this.composing) return false;
    if (fromComposition(e)) return true;
    if (!e.data) return false;
    this.insertPendingTab();
    this.host.insert(e.data);
    return true;
  }

  /** A safety net for text that slipped past the rules above into the text area. */
  input(e: Pick<TextEventFields, 'inputType'>): void {
    if (this.composing) return;
    const text = this.host.takeFieldText();
    if (text !== '' && !fromComposition(e)) this.host.insert(text);
  }

  compositionStart(): void {
    this.insertPendingTab();
    this.composing = true;
    this.composedSince = this.host.now();
    this.host.showComposition('');
    this.host.startComposition();
  }

  compositionUpdate(e: Pick<TextEventFields, 'data'>): void {
    this.host.showComposition(e.data ?? '');
    this.host.keepTyping();
  }

  compositionEnd(e: Pick<TextEventFields, 'data'>): void {
    this.composing = false;
    this.host.showComposition(null);
    const text = this.host.takeFieldText() || e.data || '';
    // Without text this may be the first half of a commit: the Tab waits for the text.
    if (!text) return;
    this.host.insert(text, this.composedSince);
    // A platform that sends the Tab again after the composition gets there first (it clears the flag).
    if (this.pendingTab) this.host.nextFrame(() => this.insertPendingTab());
  }

  /**
   * The Tab pressed during the last composition, inserted after its text before anything that comes next: on
   * a loaded machine the next key or composition may come before the frame that would insert it.
   */
  private insertPendingTab(): void {
    if (!this.pendingTab) return;
    this.pendingTab = false;
    this.host.insert('\t');
  }
}
