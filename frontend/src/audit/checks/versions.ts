// Versions compared number by number, so 1.12.4 is older than 3.0 and 8.10
// is newer than 8.9.

function parts(version: string): number[] {
  return version.split(".").map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
}

/** Negative when `a` is older than `b`, 0 when equal (missing numbers count as 0), positive when newer. */
export function compareVersions(a: string, b: string): number {
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

/** A version as read from a page: trailing dots dropped ("6.4." from "6.4.min"). */
export function cleanVersion(raw: string): string {
  return raw.slice(0, MAX_VERSION_CHARS).replace(/\.+$/, "");
}

/** Longer than any real version; a capture this long is a page playing games. */
const MAX_VERSION_CHARS = 24;
