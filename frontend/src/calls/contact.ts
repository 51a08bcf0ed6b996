// Who to ask for when calling a business, and where to write to them: the
// first name and e-mail address a business offers, from the most personal
// source first. Every field is stored outside input, read defensively.

import { businessKind, type ScoredBusiness } from "../scoring/index.ts";

export interface Contact {
  /** The person's first name, without a title; absent when no name is known. */
  firstName?: string;
  email?: string;
}

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}

function text(v: unknown): string {
  return typeof v === "string" ? v.replace(/[\u0000-\u001f\u007f-\u009f]/g, " ").trim() : "";
}

/** Titles a name may start with; "Dr. Anne Roy" is called Anne. */
const TITLE = /^(?:dr|dre|mr|mrs|ms|mme|mlle|me)\.?$/i;
const MAX_NAME = 60;
const EMAIL = /^[^\s@<>()",;:]+@[^\s@<>()",;:]+\.[^\s@<>()",;:]+$/;

/** The first name in a full name: the first word after any leading title. */
export function firstNameOf(fullName: unknown): string {
  const words = text(fullName).split(/\s+/).filter(Boolean);
  while (words.length > 1 && TITLE.test(words[0]!)) words.shift();
  const first = words[0] ?? "";
  return TITLE.test(first) ? "" : [...first].slice(0, MAX_NAME).join("");
}

function cleanEmail(v: unknown): string {
  const e = text(v);
  return e.length <= 254 && EMAIL.test(e) ? e : "";
}

/** The host of a web address without "www.", lower case; "" when it has none. */
function siteHost(website: unknown): string {
  const raw = text(website);
  if (!raw) return "";
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(raw) ? raw : `https://${raw}`);
    return url.hostname.toLowerCase().replace(/^www\./, "");
  } catch {
    return "";
  }
}

/** Whether an address is on the website's own domain (or a sub-domain of it, or it of the address's). */
export function onSiteDomain(email: string, website: unknown): boolean {
  const host = siteHost(website);
  const domain = email.slice(email.lastIndexOf("@") + 1).toLowerCase().replace(/^www\./, "");
  if (!host || !domain) return false;
  return host === domain || host.endsWith(`.${domain}`) || domain.endsWith(`.${host}`);
}

/** A reserved-domain address made from the name, for demonstration businesses that carry none. */
function demoEmail(name: string): string {
  const slug = name.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "").slice(0, 40);
  return `hello@${slug || "business"}.example`;
}

/**
 * The contact of a business: the person named in the user's file (or in a
 * demonstration record), the e-mail its website publishes on its own domain,
 * and for older map listings the listing's e-mail.
 */
export function contactOf(b: ScoredBusiness & Obj): Contact {
  const kind = businessKind(b);
  const stored = obj(b.contact);
  const name = firstNameOf(stored?.name ?? b.contactName);
  const own = cleanEmail(stored?.email) || (kind === "import" ? cleanEmail(b.contactEmail) || cleanEmail(b.email) : "");
  const published = obj(b.publishedEmail);
  const publishedEmail = cleanEmail(published?.email);
  const site = publishedEmail && onSiteDomain(publishedEmail, b.website) ? publishedEmail : "";
  const listing = b.source === "osm" ? cleanEmail(obj(b.osm)?.email) : "";
  let email = own || site || listing;
  if (!email && kind === "sample") email = demoEmail(text(b.name));
  const firstName = name || (site ? firstNameOf(published?.name) : "");
  return { ...(firstName ? { firstName } : {}), ...(email ? { email } : {}) };
}
