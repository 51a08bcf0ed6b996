// Addresses that come from listings and scanned websites are untrusted: only
// plain web pages may become links, and only to the user's own browser.

/**
 * The http or https address a stored website or listing link stands for, or
 * undefined. Websites are stored without the "https://" they were given when
 * they had no scheme, so a bare host gets it back here.
 */
export function webAddress(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  if (trimmed === "" || /[\u0000-\u001f\u007f]/.test(trimmed)) return undefined;
  const hasScheme = /^[A-Za-z][A-Za-z0-9+.-]*:/.test(trimmed) && !/^[^:/]+:\d+(?:[/?#]|$)/.test(trimmed);
  const withScheme = hasScheme ? trimmed : trimmed.startsWith("//") ? `https:${trimmed}` : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return undefined;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return undefined;
  if (url.username !== "" || url.password !== "" || url.hostname === "") return undefined;
  return url.href;
}

/** The host of a web address as a short label ("www." dropped), or the text itself. */
export function addressLabel(value: string): string {
  const href = webAddress(value);
  if (!href) return value;
  const url = new URL(href);
  const host = url.hostname.replace(/^www\./, "");
  const path = url.pathname === "/" ? "" : url.pathname;
  return host + path;
}
