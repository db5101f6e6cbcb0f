// A local storage kept in memory, installed as the global one before a module under test is loaded.

import { vi } from 'vitest';

export class MemoryStorage implements Storage {
  readonly entries: Map<string, string>;
  refuseWrites = false;

  constructor(initial: Record<string, string> = {}) {
    this.entries = new Map(Object.entries(initial));
  }

  get length(): number {
    return this.entries.size;
  }

  clear(): void {
    this.entries.clear();
  }

  getItem(key: string): string | null {
    return this.entries.get(key) ?? null;
  }

  key(index: number): string | null {
    return [...this.entries.keys()][index] ?? null;
  }

  removeItem(key: string): void {
    this.entries.delete(key);
  }

  setItem(key: string, value: string): void {
    if (this.refuseWrites) throw new DOMException('quota exceeded', 'QuotaExceededError');
    this.entries.set(key, String(value));
  }
}

/** Installs a fresh storage holding `initial` and forgets loaded modules, so the next import reads it. */
export function freshStorage(initial: Record<string, string> = {}): MemoryStorage {
  const storage = new MemoryStorage(initial);
  vi.stubGlobal('localStorage', storage);
  vi.resetModules();
  return storage;
}
