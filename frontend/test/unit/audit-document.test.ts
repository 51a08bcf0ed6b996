import { describe, expect, test } from "vitest";
import { exportAuditHtml } from "../../src/audit/document/export.ts";
import type { AuditDocumentProps } from "../../src/audit/document/AuditDocument.tsx";
import { diagnosis } from "../../src/audit/findings/index.ts";
import type { Checks, Diagnosis } from "../../src/audit/types.ts";
import { CLIENT_PAGE_POLICY } from "../../src/export/page-shell.ts";

// The exported audit page: what the client reads, and that nothing from the
// website can act in it.

const AT = Date.UTC(2026, 5, 15);
const HOSTILE = `Harbour <script>alert(1)</script><img src=x onerror=alert(2)>`;

function site(title: string) {
  return {
    finalUrl: "https://harbour.test/", https: true, status: 200, responseMs: 200, truncated: false,
    security: { certValid: true, certProblem: null, certExpires: null, certIssuer: null, hsts: true, httpRedirect: true, mixedActive: 0, mixedPassive: 0 },
    seo: { title, description: "", descriptionLength: 0, h1: 1, h1Text: "x", canonical: null, canonicalOther: false, noindex: false, robots: "ok", sitemap: "ok", sitemapUrls: 1, localSchema: true, schema: [], og: true, ogImage: true, images: 0, imagesNoAlt: 0, lang: "en" },
    mobile: { viewport: true },
    conversion: { tel: true, phoneShown: true, form: true, formVia: null, email: true, booking: [], bookingUrl: null, ordering: [], orderingUrl: null, map: true, social: ["facebook"], socialUrls: [] },
    listing: { phones: [], phoneMatch: null, addresses: [], addressMatch: null },
    copyrightYear: null, pages: [],
  };
}

function audit(): Diagnosis {
  const checks = { site: { status: "done", at: AT, data: site(HOSTILE) } } as Checks;
  return { ...diagnosis({ id: "b1", category: "dentist" }, checks, { at: AT, website: "harbour.test" }), siteName: HOSTILE };
}

function props(over: Partial<AuditDocumentProps> = {}): AuditDocumentProps {
  return {
    diagnosis: audit(), name: HOSTILE, previous: { at: AT - 86_400_000 * 30, score: 40, grade: "D", findings: [{ id: "no_https", severity: "high" }] },
    brand: { name: "Quay Digital", mark: "QD" }, accent: "#0f766e", lang: "en", pitches: false, now: AT, ...over,
  };
}

describe("the exported audit page", () => {
  const page = exportAuditHtml(props());

  test("carries its own policy first, and no script, handler or outside address", () => {
    expect(page).toContain(`content="${CLIENT_PAGE_POLICY}"`);
    expect(page.indexOf("Content-Security-Policy")).toBeLessThan(page.indexOf("<title>"));
    expect(page).not.toMatch(/<script|<img|<[^>]*\son[a-z]+=|https?:\/\//i);
  });

  test("the website's texts arrive as text", () => {
    expect(page).toContain("Harbour &lt;script>alert(1)&lt;/script>&lt;img src=x onerror=alert(2)>");
  });

  test("the agency, the grade or its absence, the section bars, the change and a dated footer", () => {
    expect(page).toContain("Quay Digital");
    expect(page).toMatch(/data-section="performance"[\s\S]*not checked/);
    expect(page).toContain("Since the audit of");
    expect(page).toContain("No HTTPS: browsers say");
    expect(page).toMatch(/Prepared by Quay Digital on /);
  });

  test.each([
    { pitches: false, shown: false },
    { pitches: true, shown: true },
  ])("pitch lines only when asked: $pitches", ({ pitches, shown }) => {
    expect(exportAuditHtml(props({ pitches })).includes('class="audit-pitch"')).toBe(shown);
  });

  test("a withheld grade reads as not enough evidence; a graded one shows its letter and score", () => {
    const thin = { ...audit(), grade: null, score: null };
    expect(exportAuditHtml(props({ diagnosis: thin }))).toContain("Not enough evidence yet");
    const graded = { ...audit(), grade: "B" as const, score: 81 };
    expect(exportAuditHtml(props({ diagnosis: graded }))).toMatch(/aria-label="Grade B, 81 out of 100"[\s\S]*81\/100/);
  });
});
