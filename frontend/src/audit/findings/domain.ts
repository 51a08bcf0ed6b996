// The domain an audit is filed under and its mail is looked up on. Mail is
// set on the bare domain, so one leading "www." goes, and so does the
// trailing dot of a fully qualified name.

export function domainOf(address: string): string {
  const trimmed = address.trim();
  if (trimmed === "") return "";
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : `https://${trimmed}`);
    return url.hostname.toLowerCase().replace(/\.$/, "").replace(/^www\./, "");
  } catch {
    return "";
  }
}
