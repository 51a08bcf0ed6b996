import { clock } from "./clock.ts";

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

function randomBase36(length: number): string {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  let out = "";
  for (const b of bytes) out += BASE36[b % 36];
  return out;
}

/** A record id: the kind's prefix, "_", the time in base 36 and four random base-36 characters. */
export function newId(prefix: string, now = clock().now()): string {
  return `${prefix}_${now.toString(36)}${randomBase36(4)}`;
}
