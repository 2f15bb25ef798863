// Light page state (filters, queries, selected ids) and scroll positions that survive navigation
// within one account. Both live in bounded maps in memory only; a change of the signed-in account
// or `clearPageMemory` raises the generation and empties them, and writes that belong to an older
// generation are ignored, so one account's state never reappears for another.

import { useSyncExternalStore } from 'react';
import { currentAccountPrincipal, subscribeAccountPrincipal } from './accountPrincipal';

export const PAGE_STATE_LIMIT = 120;
export const PAGE_SCROLL_POSITION_LIMIT = 180;

export interface PageStateEntry<T = unknown> {
  readonly value: T;
  readonly generation: number;
}

const values = new Map<string, PageStateEntry>();
const scrollPositions = new Map<string, number>();
const listeners = new Set<() => void>();
let generation = 0;
let principal: string | null = null;
let sessionSubscription: (() => void) | null = null;

function notify(): void {
  for (const listener of [...listeners]) listener();
}

export function subscribePageMemory(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function reset(): void {
  generation += 1;
  values.clear();
  scrollPositions.clear();
}

/**
 * Notes the principal; a different one empties the memory. Only the session subscription
 * notifies subscribers: a check made while rendering must not start renders of its own.
 */
function observe(next: string, notifySubscribers: boolean): void {
  if (principal === next) return;
  const first = principal === null;
  principal = next;
  if (first) return;
  reset();
  if (notifySubscribers) notify();
}

/** Every use checks the account; the subscription stays installed from the first use on. */
function checkAccount(): void {
  if (!sessionSubscription) sessionSubscription = subscribeAccountPrincipal((next) => observe(next, true));
  observe(currentAccountPrincipal(), false);
}

/** Inserts or moves `key` to the newest place, dropping the oldest entries beyond `limit`. */
function putBounded<V>(map: Map<string, V>, key: string, value: V, limit: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) {
    const oldest = map.keys().next().value;
    if (oldest === undefined) break;
    map.delete(oldest);
  }
}

export function pageMemoryGeneration(): number {
  checkAccount();
  return generation;
}

export function usePageMemoryGeneration(): number {
  return useSyncExternalStore(subscribePageMemory, pageMemoryGeneration, pageMemoryGeneration);
}

/** Empties page state and scroll positions and raises the generation. */
export function clearPageMemory(): void {
  checkAccount();
  reset();
  notify();
}

export function readPageScrollPosition(key: string): number | undefined {
  checkAccount();
  return scrollPositions.get(key);
}

/** Stores max(0, top) unless it is not finite or belongs to an older generation. */
export function savePageScrollPosition(key: string, top: number, expectedGeneration: number): void {
  checkAccount();
  if (expectedGeneration !== generation || typeof top !== 'number' || !Number.isFinite(top)) return;
  putBounded(scrollPositions, key, Math.max(0, top), PAGE_SCROLL_POSITION_LIMIT);
}

function initialValue<T>(initial: T | (() => T)): T {
  return typeof initial === 'function' ? (initial as () => T)() : initial;
}

/** The entry of `key`, created from `initial` at the current generation when there is none. */
export function readPageStateEntry<T>(key: string, initial: T | (() => T)): PageStateEntry<T> {
  checkAccount();
  const existing = values.get(key);
  if (existing) return existing as PageStateEntry<T>;
  const created: PageStateEntry<T> = { value: initialValue(initial), generation };
  putBounded(values, key, created as PageStateEntry, PAGE_STATE_LIMIT);
  return created;
}

/**
 * Sets `key` from an entry of generation `entryGeneration`; calls from an older generation (a
 * callback of the previous account) are ignored, and so is a value identical to the current one.
 */
export function writePageState<T>(key: string, next: T | ((current: T) => T), entryGeneration: number, initial: T | (() => T)): void {
  checkAccount();
  if (entryGeneration !== generation) return;
  const current = readPageStateEntry(key, initial).value;
  const value = typeof next === 'function' ? (next as (current: T) => T)(current) : next;
  if (Object.is(value, current)) return;
  putBounded(values, key, { value, generation } as PageStateEntry, PAGE_STATE_LIMIT);
  notify();
}
