// The name of a typed address's site: its page title up to the first
// separator, as titles are usually "Name | what we do" or "Name – town".

import { collapse, cut } from "./text.ts";

export const SITE_NAME_CHARS = 80;

/** A separator with white space on both sides: |, –, —, ·, •, : or -. */
const SEPARATOR = /\s[|–—·•:-]\s/;

export function siteName(title: string): string {
  const text = collapse(title);
  const at = text.search(SEPARATOR);
  return cut((at < 0 ? text : text.slice(0, at)).trim(), SITE_NAME_CHARS);
}
