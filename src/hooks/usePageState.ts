import { useCallback, useRef, useSyncExternalStore } from 'react';
import { readPageStateEntry, subscribePageMemory, writePageState } from './pageMemory';

export {
  clearPageMemory,
  pageMemoryGeneration,
  readPageScrollPosition,
  savePageScrollPosition,
  usePageMemoryGeneration,
} from './pageMemory';

export type PageStateSetter<T> = (next: T | ((current: T) => T)) => void;

/**
 * Light page state kept across navigation within one account, like a state hook. `initial` is a
 * value or a function producing it. Only for small values: filters, queries, selected ids.
 */
export function usePageState<T>(key: string, initial: T | (() => T)): [T, PageStateSetter<T>] {
  const initialRef = useRef(initial);
  initialRef.current = initial;
  const read = useCallback(() => readPageStateEntry(key, initialRef.current), [key]);
  const entry = useSyncExternalStore(subscribePageMemory, read, read);
  const entryGeneration = entry.generation;
  const setValue = useCallback<PageStateSetter<T>>(
    (next) => writePageState(key, next, entryGeneration, initialRef.current),
    [key, entryGeneration],
  );
  return [entry.value, setValue];
}
