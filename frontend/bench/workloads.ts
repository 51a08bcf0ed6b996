// The workloads the interface benches time, in one place so the same data
// is measured in Node, in Chromium and in the program's own WebKit window.

import type { AuditInput, ScoredBusiness } from "../src/scoring/index.ts";
import { emptyDocument, freezeNew, type WorkspaceDoc } from "../src/store/document.ts";

export const SCORING_NOW = Date.UTC(2026, 5, 15, 12);
const NOW = SCORING_NOW;
const CATEGORIES = ["dentist", "restaurant", "cafe", "gym", "salon", "plumber", "law", "hotel", "bakery", "vet"];

/** A mixed workspace: every web state, audits for one business in ten, a few samples and imports. */
export function scoringWorkspace(count: number): { businesses: ScoredBusiness[]; diagnoses: Record<string, AuditInput> } {
  const businesses: ScoredBusiness[] = [];
  const diagnoses: Record<string, AuditInput> = {};
  for (let i = 0; i < count; i++) {
    const kind = i % 10;
    const id = `g-mk-${i}`;
    const website = kind === 0 ? null : `https://site-${i}.example`;
    const b: ScoredBusiness & Record<string, unknown> = {
      id, name: `Business ${i}`, category: CATEGORIES[i % CATEGORIES.length], source: i % 50 === 0 ? "import" : i % 7 === 0 ? "osm" : "google",
      website, hours: i % 3 ? "Mo-Fr 9-17" : "", phone: i % 4 ? "+44 1" : "", address: "1 Quay St", rating: i % 5 ? 3 + (i % 20) / 10 : null,
      reviewCount: i % 6 ? i % 400 : null, distanceKm: (i % 500) / 100, osm: i % 13 === 0 ? { brand: "Chain Co", links: { facebook: "x" } } : undefined,
      publishedEmail: i % 9 === 0 ? { email: `info@gmail.com` } : undefined,
    };
    if (kind >= 2) {
      b.site = kind === 2
        ? { checkedAt: NOW - 1000, ok: false, error: i % 2 ? "timeout" : "http", status: 503 }
        : { checkedAt: NOW - 1000, ok: true, https: i % 4 !== 0, certValid: true, responseMs: 300 + (i % 4000), bytes: 20000 + (i % 900000), truncated: false,
            title: i % 17 === 0 ? "Coming soon" : `Business ${i} — quality service in town`, description: i % 2 === 0, viewport: i % 5 !== 0,
            generator: i % 3 === 0 ? `WordPress ${4 + (i % 3)}.${i % 9}` : "", copyrightYear: 2015 + (i % 12), booking: i % 4 ? [] : ["Calendly"], social: ["facebook"] };
    }
    if (kind === 9 && website) {
      diagnoses[id] = {
        businessId: id, website, at: NOW - 5000, sections: { security: 80, mobile: 70, seo: 60, conversion: 50, accessibility: 90 },
        findings: [{ id: "no_hsts", severity: "low" }, { id: "mystery", severity: "medium" }],
        checks: {
          site: { status: "done", at: NOW - 5000, data: { https: true, security: { certValid: true }, mobile: { viewport: true }, seo: { title: "A fine title here", description: "x" }, conversion: { tel: true, form: false, booking: [], map: true, social: [] } } },
          speed: { status: "done", at: NOW - 5000, data: { performance: 55, lcpMs: 4100, field: { overall: "AVERAGE" }, accessibility: 80 } },
          email: { status: "done", at: NOW - 5000, data: { mxProblem: null, dmarcProblem: "missing", points: 2 } },
          tech: { status: "done", at: NOW - 5000, data: { via: "tech", https: true, flags: [], analytics: ["Google Analytics 4"], builder: "Wix" } },
          history: { status: "done", at: NOW - 5000, data: { lastChange: NOW - 800 * 86_400_000, capped: false } },
        },
      };
    }
    businesses.push(Object.freeze(b));
  }
  return { businesses, diagnoses };
}

/** About 20 MB: 5,000 businesses of about 4 KB each. */
export function serialiseWorkspace(): WorkspaceDoc {
  const doc = emptyDocument("ws_bench_00000", "Bench", "en");
  const businesses: WorkspaceDoc["businesses"] = {};
  const order: string[] = [];
  for (let i = 0; i < 5000; i++) {
    const id = `b_${i.toString(36)}`;
    businesses[id] = {
      id,
      name: `Harbour Café ${i}`,
      address: `${i} Quay Street, Portmouth`,
      website: `https://harbour-${i}.example`,
      score: i % 101,
      facts: { title: "Welcome to our café — fresh coffee, pastries and more ".repeat(8), headings: Array.from({ length: 12 }, (_, k) => `Heading ${k}`) },
      reviews: Array.from({ length: 25 }, (_, k) => ({ author: `Reviewer ${k}`, rating: (k % 5) + 1, text: "Lovely spot, friendly staff, great views. ".repeat(2) })),
    };
    order.push(id);
  }
  return freezeNew({ ...doc, businesses, businessOrder: order });
}
