// The page's local-storage entries. The web view may have no storage, refuse to hand it out, or refuse a
// write (its quota): none of these may stop the page, and the value on the page stays in force.

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Refused (quota): only the persistence is lost.
  }
}

/** The stored text read as a whole as a finite number within [min, max], else `fallback`. */
export function readStoredNumber(key: string, min: number, max: number, fallback: number): number {
  const text = readStored(key);
  if (text === null) return fallback;
  const n = Number(text);
  return Number.isFinite(n) && n >= min && n <= max ? n : fallback;
}
