import { writable } from './observable';

/** The question asked before closing a tab with unsaved changes. */
export interface ConfirmCloseRequest {
  id: string;
  title: string;
  onSave: () => void | Promise<void>;
  onDiscard: () => void | Promise<void>;
}

export const confirmClose = writable<ConfirmCloseRequest | null>(null);
