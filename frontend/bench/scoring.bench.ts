import { test } from "vitest";
import { auditFor, defaultScoring, rankBusinesses, summaryFor, type AuditInput, type ScoredBusiness } from "../src/scoring/index.ts";

const NOW = Date.UTC(2026, 5, 15, 12);
const CATEGORIES = ["dentist", "restaurant", "cafe", "gym", "salon", "plumber", "law", "hotel", "bakery", "vet"];

/** A mixed workspace: every web state, audits for one business in ten, a few samples and imports. */
function workspace(count: number): { businesses: ScoredBusiness[]; diagnoses: Record<string, AuditInput> } {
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

/** Wall time and this process's CPU time of `work`, in ms. On a shared machine the CPU time shows what an idle one would take. */
function time(work: () => void): [number, number] {
  const cpu = process.cpuUsage();
  const start = performance.now();
  work();
  const wall = performance.now() - start;
  const used = process.cpuUsage(cpu);
  return [wall, (used.user + used.system) / 1000];
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

test("scoring 10,000 businesses", () => {
  const cold: number[] = [];
  const coldCpu: number[] = [];
  const edited: number[] = [];
  const ranked: number[] = [];
  for (let run = 0; run < 5; run++) {
    // Fresh objects each run, so nothing is remembered from the run before.
    const { businesses, diagnoses } = workspace(10_000);
    const doc = { diagnoses };
    const [wall, cpu] = time(() => {
      for (const b of businesses) summaryFor(b, defaultScoring, auditFor(doc, b), NOW);
    });
    cold.push(wall);
    coldCpu.push(cpu);

    const i = 137 + run;
    const list = businesses.slice();
    list[i] = Object.freeze({ ...list[i]!, phone: "" });
    edited.push(time(() => {
      for (const b of list) summaryFor(b, defaultScoring, auditFor(doc, b), NOW);
    })[0]);
    ranked.push(time(() => rankBusinesses(list, defaultScoring, (b) => auditFor(doc, b), NOW))[0]);
  }
  console.log(
    [
      "10,000 businesses (every web state, 1 in 10 audited)",
      `score summaries cold: ${median(cold).toFixed(0)} ms, of which CPU ${median(coldCpu).toFixed(0)} ms (median of 5; target ≤ 300)`,
      `after one edit: ${median(edited).toFixed(1)} ms (median of 5)`,
      `ranking best first, summaries remembered: ${median(ranked).toFixed(1)} ms (median of 5)`,
    ].join("\n"),
  );
}, 120_000);
