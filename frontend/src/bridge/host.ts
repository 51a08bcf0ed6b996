import type { BoundMethodName, BoundMethods, HostEventName, HostEvents, InjectedHost } from "./contract.ts";

/** The injected host object, or null in a plain browser. */
export function injectedHost(): InjectedHost | null {
  const w = globalThis as { brindlemoor?: unknown };
  return w.brindlemoor && typeof w.brindlemoor === "object" ? (w.brindlemoor as InjectedHost) : null;
}

export function hasMethods(host: InjectedHost | null, names: readonly BoundMethodName[]): boolean {
  return !!host && names.every((name) => typeof host[name] === "function");
}

/** The bound methods a feature needs, typed as present once checked. */
export type HostWith<K extends BoundMethodName> = Pick<BoundMethods, K> & InjectedHost;

export function methods<K extends BoundMethodName>(host: InjectedHost | null, names: readonly K[]): HostWith<K> | null {
  return hasMethods(host, names) ? (host as HostWith<K>) : null;
}

export function subscribe<E extends HostEventName>(
  host: InjectedHost | null,
  event: E,
  callback: (...values: HostEvents[E]) => void,
): () => void {
  if (!host || typeof host.on !== "function") return () => {};
  return host.on(event, callback);
}
