// The origins the interface may reach directly from the page. The meta
// security policy is generated from this list at build time, so a new
// outside service is added here and nowhere else.

export const HOSTED_BACKEND_ORIGIN = "https://api.brindlemoor.app";

export const CONNECT_ORIGINS: readonly string[] = [
  "https://web.archive.org",
  "https://archive.org",
  "https://dns.google",
  "https://cloudflare-dns.com",
  HOSTED_BACKEND_ORIGIN,
  "https://overpass-api.de",
  "https://overpass.kumi.systems",
  "https://overpass.private.coffee",
  "https://photon.komoot.io",
  "https://www.googleapis.com",
];

export const FONT_STYLESHEET_ORIGIN = "https://fonts.googleapis.com";
export const FONT_FILE_ORIGIN = "https://fonts.gstatic.com";

/**
 * The page's own policy; `scriptHash` is the base64 SHA-256 of the inline
 * theme script. `backendOrigin` is the business-search backend this build
 * was made for, when it was given one; `geocoderOrigin` the try-out geocoder.
 */
export function contentSecurityPolicy(scriptHash: string, backendOrigin = "", geocoderOrigin = ""): string {
  const extra = [...new Set([backendOrigin, geocoderOrigin])].filter((o) => o && !CONNECT_ORIGINS.includes(o));
  const directives: Array<[string, string[]]> = [
    ["default-src", ["'self'"]],
    ["script-src", ["'self'", "'wasm-unsafe-eval'", `'sha256-${scriptHash}'`]],
    ["worker-src", ["'self'", "blob:"]],
    ["style-src", ["'self'", "'unsafe-inline'", FONT_STYLESHEET_ORIGIN]],
    ["font-src", ["'self'", "data:", FONT_FILE_ORIGIN]],
    ["img-src", ["'self'", "data:", "blob:", "https:", "http:"]],
    ["connect-src", ["'self'", ...CONNECT_ORIGINS, ...extra]],
    ["frame-src", ["'self'", "blob:", "data:", "https:"]],
    ["object-src", ["'none'"]],
    ["base-uri", ["'none'"]],
    ["form-action", ["'none'"]],
  ];
  return directives.map(([name, sources]) => `${name} ${sources.join(" ")}`).join("; ");
}
