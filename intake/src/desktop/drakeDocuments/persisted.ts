// A page store kept in the window's local storage as {"state": <persisted fields>, "version": 1}.
// Every change rewrites the value; at start a value of another version is ignored (the defaults stay)
// and one that does not parse is ignored too.
import { create, type StoreApi, type UseBoundStore } from "zustand";

export const STORE_VERSION = 1;

function storage(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

function stored<T>(key: string, fields: readonly (keyof T)[]): Partial<T> {
  const text = storage()?.getItem(key);
  if (!text) return {};
  try {
    const value = JSON.parse(text) as { state?: Record<string, unknown>; version?: unknown };
    if (value?.version !== STORE_VERSION) {
      console.error(`State loaded from storage "${key}" has version ${String(value?.version)} and no migration to ${STORE_VERSION}`);
      return {};
    }
    const out: Partial<T> = {};
    for (const field of fields) {
      if (value.state && Object.hasOwn(value.state, field as string)) out[field] = value.state[field as string] as T[keyof T];
    }
    return out;
  } catch {
    return {};
  }
}

export function persistedStore<T extends object>(key: string, defaults: T, fields: readonly (keyof T)[]): UseBoundStore<StoreApi<T>> {
  const store = create<T>(() => ({ ...defaults, ...stored<T>(key, fields) }));
  store.subscribe((state) => {
    const persisted: Record<string, unknown> = {};
    for (const field of fields) persisted[field as string] = state[field];
    try {
      storage()?.setItem(key, JSON.stringify({ state: persisted, version: STORE_VERSION }));
    } catch {
      // A full or refused storage keeps the page working on its in-memory state.
    }
  });
  return store;
}
