// Values a view keeps for as long as the page lives: they outlast the view being switched away
// and another tree being opened, but not a restart.
import { useCallback, useState, type Dispatch, type SetStateAction } from "react";

const memory = new Map<string, unknown>();

export function usePageMemory<T>(slot: string, initial: T): [T, Dispatch<SetStateAction<T>>] {
  const [value, setValue] = useState<T>(() => (memory.has(slot) ? (memory.get(slot) as T) : initial));
  const set = useCallback<Dispatch<SetStateAction<T>>>(
    (next) =>
      setValue((previous) => {
        const resolved = typeof next === "function" ? (next as (p: T) => T)(previous) : next;
        memory.set(slot, resolved);
        return resolved;
      }),
    [slot],
  );
  return [value, set];
}

/** Forgets the values of these slots: what a view kept of a tree the page has left. */
export function forgetPageMemory(slots: readonly string[]): void {
  for (const slot of slots) memory.delete(slot);
}

/** Forgets every kept value; tests start from a fresh page with it. */
export function resetPageMemory(): void {
  memory.clear();
}
