// What one loaded page of a website shows a visitor and a search engine:
// title and description, headings, indexing, language, phone and mail links,
// booking and ordering, map, social profiles, forms, images, mixed content,
// structured data, and the phones and addresses in its text. Read from an
// inert document (see inert.ts); only texts and numbers leave this file.

import { copyrightYear, visibleText } from "../checks/copyright.ts";
import { inertDocument } from "./inert.ts";
import {
  BOOKING_SERVICES, FORM_SERVICES, LOCAL_BUSINESS_TYPES, MAP_NEEDLES, ORDERING_SERVICES, serviceIn, servicesIn, socialNetwork,
} from "./services.ts";
import { structuredData } from "./structured-data.ts";
import { BOOKING_WORDS, ORDERING_WORDS, addressesInText, digitsOf, phonesInText } from "./text-patterns.ts";
import { collapse, cut } from "./text.ts";

export const TITLE_CHARS = 200;
export const DESCRIPTION_CHARS = 300;
export const H1_CHARS = 140;
export const GENERATOR_CHARS = 80;
export const URLS_KEPT = 10;
const TEL_DIGITS_MIN = 7;

export interface PageAnalysis {
  title: string;
  description: string;
  h1: number;
  h1Text: string;
  /** The canonical link as an absolute address, or null. */
  canonical: string | null;
  noindex: boolean;
  lang: string;
  viewport: boolean;
  ogTitle: boolean;
  ogImage: boolean;
  schema: string[];
  localSchema: boolean;
  images: number;
  imagesNoAlt: number;
  mixedActive: number;
  mixedPassive: number;
  tel: boolean;
  email: boolean;
  booking: string[];
  bookingUrl: string | null;
  ordering: string[];
  orderingUrl: string | null;
  map: boolean;
  social: string[];
  socialUrls: string[];
  form: boolean;
  formVia: string | null;
  phones: string[];
  addresses: string[];
  generator: string;
  copyrightYear: number | null;
}

function meta(doc: Document, key: string): string | null {
  for (const m of doc.querySelectorAll("meta")) {
    const name = (m.getAttribute("name") ?? m.getAttribute("property") ?? "").trim().toLowerCase();
    if (name === key) return m.getAttribute("content") ?? "";
  }
  return null;
}

function noindexOf(doc: Document): boolean {
  for (const m of doc.querySelectorAll("meta")) {
    const name = (m.getAttribute("name") ?? "").trim().toLowerCase();
    if (name === "robots" || name === "googlebot") {
      if (/\b(?:noindex|none)\b/i.test(m.getAttribute("content") ?? "")) return true;
    }
  }
  return false;
}

/** As the homepage check reads it: spaces removed, a device width or an initial scale. */
export function isMobileViewport(content: string | null): boolean {
  if (content === null) return false;
  const c = content.replace(/\s+/g, "").toLowerCase();
  return c.includes("width=device-width") || c.includes("initial-scale=");
}

function absolute(href: string | null, base: string): string | null {
  if (!href || !href.trim()) return null;
  try {
    return new URL(href.trim(), base).href;
  } catch {
    return null;
  }
}

// ---- Images and mixed content ----------------------------------------------------

function hidden(el: Element): boolean {
  if (el.hasAttribute("hidden") || el.getAttribute("aria-hidden") === "true") return true;
  const style = (el.getAttribute("style") ?? "").replace(/\s+/g, "").toLowerCase();
  if (style.includes("display:none") || style.includes("visibility:hidden")) return true;
  return el.getAttribute("width") === "1" && el.getAttribute("height") === "1";
}

function imageCounts(doc: Document): { images: number; imagesNoAlt: number } {
  let images = 0;
  let imagesNoAlt = 0;
  for (const img of doc.querySelectorAll("img")) {
    if (hidden(img)) continue;
    images++;
    if (!img.hasAttribute("alt")) imagesNoAlt++;
  }
  return { images, imagesNoAlt };
}

const isHttp = (v: string | null) => v !== null && /^\s*http:\/\//i.test(v);

function mixedContent(doc: Document, https: boolean): { mixedActive: number; mixedPassive: number } {
  if (!https) return { mixedActive: 0, mixedPassive: 0 };
  let active = 0;
  let passive = 0;
  for (const el of doc.querySelectorAll("script[src], iframe[src], frame[src]")) if (isHttp(el.getAttribute("src"))) active++;
  for (const el of doc.querySelectorAll("link[href]")) {
    const rel = ` ${(el.getAttribute("rel") ?? "").toLowerCase()} `;
    if (rel.includes(" stylesheet ") && isHttp(el.getAttribute("href"))) active++;
  }
  for (const el of doc.querySelectorAll("img, source, video, audio")) {
    const srcset = (el.getAttribute("srcset") ?? "").split(",").map((s) => s.trim());
    if (isHttp(el.getAttribute("src")) || srcset.some(isHttp) || isHttp(el.getAttribute("poster"))) passive++;
  }
  return { mixedActive: active, mixedPassive: passive };
}

// ---- Links ---------------------------------------------------------------------------

interface LinkFacts {
  tel: boolean;
  email: boolean;
  booking: string[];
  bookingUrl: string | null;
  ordering: string[];
  orderingUrl: string | null;
  map: boolean;
  social: string[];
  socialUrls: string[];
}

function linkText(el: Element): string {
  return collapse(`${el.getAttribute("aria-label") ?? ""} ${el.getAttribute("title") ?? ""} ${el.textContent ?? ""}`);
}

function addOnce(list: string[], value: string): void {
  if (!list.includes(value)) list.push(value);
}

function readLinks(doc: Document, base: string): LinkFacts {
  const f: LinkFacts = { tel: false, email: false, booking: [], bookingUrl: null, ordering: [], orderingUrl: null, map: false, social: [], socialUrls: [] };
  for (const el of doc.querySelectorAll("a, button")) {
    const href = (el.getAttribute("href") ?? "").trim();
    const low = href.toLowerCase();
    if (low.startsWith("tel:") && digitsOf(href).length >= TEL_DIGITS_MIN) f.tel = true;
    if (low.startsWith("mailto:") && low.includes("@")) f.email = true;
    const url = /^(?:https?:)?\/\//i.test(href) ? absolute(href, base) : null;
    const text = linkText(el);
    const booking = url ? serviceIn(low, BOOKING_SERVICES) : null;
    const ordering = url ? serviceIn(low, ORDERING_SERVICES) : null;
    if (booking || BOOKING_WORDS.test(text)) {
      addOnce(f.booking, booking ?? "Booking link");
      f.bookingUrl ??= url ?? absolute(href && !low.startsWith("#") && !low.startsWith("javascript:") ? href : null, base);
    }
    if (ordering || ORDERING_WORDS.test(text)) {
      addOnce(f.ordering, ordering ?? "Ordering link");
      f.orderingUrl ??= url ?? absolute(href && !low.startsWith("#") && !low.startsWith("javascript:") ? href : null, base);
    }
    if (url && MAP_NEEDLES.some((n) => low.includes(n))) f.map = true;
    const network = url ? socialNetwork(href) : null;
    if (network) {
      addOnce(f.social, network);
      if (f.socialUrls.length < URLS_KEPT) addOnce(f.socialUrls, url!);
    }
  }
  return f;
}

function embedsMap(doc: Document): boolean {
  for (const el of doc.querySelectorAll("iframe[src]")) {
    const src = (el.getAttribute("src") ?? "").toLowerCase();
    if (MAP_NEEDLES.some((n) => src.includes(n))) return true;
  }
  return false;
}

// ---- Text ---------------------------------------------------------------------------

const BLOCKS = "p, div, li, br, tr, td, th, h1, h2, h3, h4, h5, h6, address, section, article, footer, header, dd, dt";

/** The page's visible text with a line break at each block, scripts and styles left out. */
function textLines(doc: Document): string {
  const body = doc.body;
  if (!body) return "";
  const copy = body.cloneNode(true) as HTMLElement;
  for (const el of copy.querySelectorAll("script, style, noscript, template")) el.remove();
  for (const el of copy.querySelectorAll(BLOCKS)) el.append(doc.createTextNode("\n"));
  return (copy.textContent ?? "").replace(/[^\S\n]+/g, " ");
}

/**
 * The first title as the homepage check reads it: tags removed, then
 * character references decoded (by an element of the inert document).
 */
function titleText(doc: Document, html: string): string | null {
  const m = /<title\b[^>]*>([^]*?)<\/title/i.exec(html);
  if (!m) return null;
  const box = doc.createElement("textarea");
  box.innerHTML = m[1]!.replace(/<[^>]*>/g, "");
  return box.value;
}

export function analyseDocument(doc: Document, html: string, pageUrl: string, https: boolean): PageAnalysis {
  const titleEl = doc.querySelector("title");
  const h1s = doc.querySelectorAll("h1");
  const lower = html.toLowerCase();
  const links = readLinks(doc, pageUrl);
  const data = structuredData(doc);
  const text = textLines(doc);
  const form = [...doc.querySelectorAll("form")].some((f) => f.querySelector("textarea") !== null);
  const formVia = serviceIn(lower, FORM_SERVICES);
  const booking = [...links.booking.filter((b) => b !== "Booking link"), ...servicesIn(lower, BOOKING_SERVICES)];
  const ordering = [...links.ordering.filter((o) => o !== "Ordering link"), ...servicesIn(lower, ORDERING_SERVICES)];
  return {
    title: cut(collapse(titleText(doc, html) ?? titleEl?.textContent ?? ""), TITLE_CHARS),
    description: cut(collapse(meta(doc, "description") ?? ""), DESCRIPTION_CHARS),
    h1: h1s.length,
    h1Text: cut(collapse(h1s[0]?.textContent ?? ""), H1_CHARS),
    canonical: absolute(doc.querySelector('link[rel~="canonical" i][href]')?.getAttribute("href") ?? null, pageUrl),
    noindex: noindexOf(doc),
    lang: (doc.documentElement.getAttribute("lang") ?? "").trim(),
    viewport: isMobileViewport(meta(doc, "viewport")),
    ogTitle: collapse(meta(doc, "og:title") ?? "") !== "",
    ogImage: collapse(meta(doc, "og:image") ?? "") !== "",
    schema: data.types,
    localSchema: data.types.some((t) => LOCAL_BUSINESS_TYPES.has(t)),
    ...imageCounts(doc),
    ...mixedContent(doc, https),
    ...links,
    booking: unique(booking.length > 0 ? booking : links.booking),
    ordering: unique(ordering.length > 0 ? ordering : links.ordering),
    map: links.map || embedsMap(doc),
    form: form || formVia !== null,
    formVia,
    phones: phonesInText(text),
    addresses: unique([...data.addresses, ...addressesInText(text)]),
    generator: cut(collapse(meta(doc, "generator") ?? ""), GENERATOR_CHARS),
    copyrightYear: copyrightYear(visibleText(html)),
  };
}

function unique(list: readonly string[]): string[] {
  return [...new Set(list)];
}

/** One page's HTML, parsed inert and analysed. */
export function analysePage(html: string, pageUrl: string, https: boolean): PageAnalysis {
  return analyseDocument(inertDocument(html), html, pageUrl, https);
}
