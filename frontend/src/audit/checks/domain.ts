// Which address an audit looks at and which domain it files it under. Mail
// is set up on the bare domain, so asking about "www.…" would find no MX
// for most businesses: the domain drops one leading "www." (and the final
// dot of a fully written name).

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

/** The website as an http or https URL whose host has a dot, or null. */
export function normaliseWebsite(website: string): URL | null {
  const text = website.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(SCHEME.test(text) ? text : `https://${text}`);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (!url.hostname.replace(/\.$/, "").includes(".")) return null;
  return url;
}

/** The host lower-cased, without one leading "www." and a trailing dot. */
export function domainOfHost(host: string): string {
  return host.toLowerCase().replace(/\.$/, "").replace(/^www\./, "");
}

/** The audit's domain for a website, or null when the website does not normalise. */
export function auditDomain(website: string): string | null {
  const url = normaliseWebsite(website);
  if (!url) return null;
  const domain = domainOfHost(url.hostname);
  return domain.includes(".") ? domain : null;
}
