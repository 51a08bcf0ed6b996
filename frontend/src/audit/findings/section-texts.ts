// The name and description shown for each section.

import type { Lang } from "../../i18n/i18n.ts";
import type { SectionId } from "../types.ts";
import { say, type Say } from "./say.ts";

const TEXTS: Readonly<Record<SectionId, (v: Say) => { name: string; description: string }>> = {
  performance: (v) => ({ name: v.t("Performance"), description: v.t("Google PageSpeed on a phone and a computer, and real-visitor timings") }),
  seo: (v) => ({ name: v.t("SEO"), description: v.t("Title, description, headings, indexing, robots.txt, sitemap and local business data") }),
  security: (v) => ({ name: v.t("Security"), description: v.t("HTTPS, the certificate, redirects, HSTS and insecure files") }),
  conversion: (v) => ({ name: v.t("Conversion"), description: v.t("Tap-to-call, contact form, booking or ordering, map and social links") }),
  mobile: (v) => ({ name: v.t("Mobile"), description: v.t("Fits phone screens, readable text") }),
  email: (v) => ({ name: v.t("Email"), description: v.t("MX, SPF, DKIM and DMARC records") }),
  listing: (v) => ({ name: v.t("Listing"), description: v.t("Phone and address on the site against the listing") }),
  accessibility: (v) => ({ name: v.t("Accessibility"), description: v.t("Google’s accessibility score, page language, image descriptions") }),
  freshness: (v) => ({ name: v.t("Freshness"), description: v.t("When the homepage last changed, the copyright year") }),
  tech: (v) => ({ name: v.t("Technology"), description: v.t("Website platform, plugins and analytics") }),
};

export function sectionText(id: SectionId, language?: Lang): { name: string; description: string } {
  return TEXTS[id](say(language));
}
