/** True when another site's page has put this page in a frame (or its origin cannot be read). */
export function framedByOtherOrigin(win: Window): boolean {
  if (win.top === win) return false;
  try {
    return win.top!.location.origin !== win.location.origin;
  } catch {
    return true;
  }
}

const DROPPED_PARAMS = ["embed", "reset", "nosplash", "noload"];

/** The same address without the parameters that only make sense inside a frame. */
export function ownWindowAddress(href: string): string {
  const url = new URL(href);
  for (const name of DROPPED_PARAMS) url.searchParams.delete(name);
  return url.href;
}
