import { writable } from './observable';

/** A request to the editor of note `id` to select the first occurrence of `query`. */
export interface RevealRequest {
  id: string;
  query: string;
}

export const revealRequest = writable<RevealRequest | null>(null);
