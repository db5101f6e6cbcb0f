import { writable } from './observable';

/** The question asked before moving notes to the trash. */
export interface ConfirmDeleteRequest {
  count: number;
  sampleTitle: string;
  onConfirm: () => void | Promise<void>;
}

export const confirmDelete = writable<ConfirmDeleteRequest | null>(null);
