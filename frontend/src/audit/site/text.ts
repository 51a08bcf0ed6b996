// Texts from a website as the audit keeps them: white space collapsed, and
// cut to a length with "…" in the last place kept.

export function collapse(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** At most `max` characters (code points): the first max − 1, trimmed, and "…". */
export function cut(text: string, max: number): string {
  const chars = [...text];
  if (chars.length <= max) return text;
  return `${chars.slice(0, max - 1).join("").trimEnd()}…`;
}
