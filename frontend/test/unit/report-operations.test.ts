import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import {
  applyRewrite, createReport, deleteReport, duplicateReport, moveSection, refreshSections, restoreReport, restoreSections, updateReport, updateSection,
  type BodyWriter, type ReportEnv,
} from "../../src/report/operations.ts";
import { readReport, reportById, reportsOf } from "../../src/report/records.ts";
import { freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

const NOW = Date.UTC(2026, 2, 10, 9, 0, 0);
const LATER = NOW + 60_000;

/** Writes "<kind> of <title> (<n>)", n counting calls, so a rebuilt body differs from the old one. */
function countingWriter(): BodyWriter & { calls: number } {
  const writer = ((_doc, report, kind) => `${kind} of ${report.title} (${++writer.calls})`) as BodyWriter & { calls: number };
  writer.calls = 0;
  return writer;
}

function env(over: Partial<ReportEnv> = {}): ReportEnv {
  return { now: NOW, meId: "me", firstName: "Ada", branding: {}, lang: "en", write: countingWriter(), ...over };
}

function workspace(): WorkspaceDoc {
  return freezeNew(
    validDoc("ws_main_abcde", {
      members: [{ id: "me", name: "Ada Lovelace" }],
      clients: [{ id: "cl_1", name: "Harbour Dental Group" }],
      projects: [{ id: "pr_1", name: "Spring push", clientId: "cl_1" }, { id: "pr_2", name: "No client" }],
      markets: [
        { id: "mk_1", name: "Old Town", categories: ["dentist", "cafe"], projectId: "pr_1" },
        { id: "mk_2", name: "Harbour", categories: ["bakery"] },
        { id: "mk_3", name: "Nowhere", categories: [] },
      ],
      // Newest first: the failed one is newer than the completed ones.
      scans: [
        { id: "sc_failed", marketId: "mk_1", status: "failed" },
        { id: "sc_new", marketId: "mk_1", status: "completed" },
        { id: "sc_old", marketId: "mk_1", status: "completed" },
      ],
    }),
  );
}

function created(doc = workspace(), args: Parameters<typeof createReport>[1] = { marketId: "mk_1" }, e = env()) {
  const r = createReport(doc, args, e);
  return { doc: freezeNew(r.doc), id: r.id, report: reportById(r.doc, r.id)! };
}

beforeEach(() => {
  lang.value = "en";
});

describe("create", () => {
  test.each([
    ["defaults: title from the market's first category, newest completed scan, client of the market's project", { marketId: "mk_1" },
      { title: "Old Town Dentists market report", scanId: "sc_new", preparedFor: "Harbour Dental Group", projectId: "pr_1" }],
    ["the given scan, title and name win", { marketId: "mk_1", scanId: "sc_old", title: "  Spring  ", preparedFor: " Dr Lee " },
      { title: "Spring", scanId: "sc_old", preparedFor: "Dr Lee", projectId: "pr_1" }],
    ["a project without a client, no completed scan: Internal, every business of the market", { marketId: "mk_2", projectId: "pr_2" },
      { title: "Harbour Bakeries market report", scanId: undefined, preparedFor: "Internal", projectId: "pr_2" }],
    ["every business of the market, chosen", { marketId: "mk_1", scanId: null },
      { title: "Old Town Dentists market report", scanId: undefined, preparedFor: "Harbour Dental Group", projectId: "pr_1" }],
    ["a market without categories or project", { marketId: "mk_3" },
      { title: "Nowhere market report", scanId: undefined, preparedFor: "Internal", projectId: undefined }],
    ["a missing market still gets a record", { marketId: "mk_gone" },
      { title: "market report", scanId: undefined, preparedFor: "Internal", projectId: undefined }],
  ])("%s", (_name, args, want) => {
    const { report } = created(workspace(), args);
    expect({ title: report.title, scanId: report.scanId, preparedFor: report.preparedFor, projectId: report.projectId }).toEqual(want);
  });

  test("a draft with nine enabled sections in order, each body written at creation, first in the list", () => {
    const before = workspace();
    const older = created(before).doc;
    const { doc, id, report } = created(older);
    expect(doc.reports[0]!.id).toBe(id);
    expect(doc.reports).toHaveLength(2);
    expect(report).toMatchObject({ status: "draft", views: 0, ownerId: "me", createdAt: NOW, updatedAt: NOW, lang: "en" });
    expect(report.sharedAt).toBeUndefined();
    expect(report.sections.map((s) => [s.kind, s.title, s.enabled, s.generatedAt])).toEqual([
      ["summary", "Executive summary", true, NOW], ["overview", "Market overview", true, NOW], ["map", "Market map", true, NOW],
      ["competitors", "Competitor landscape", true, NOW], ["density", "Business density", true, NOW],
      ["opportunities", "Opportunity rankings", true, NOW], ["seo", "SEO recommendations", true, NOW],
      ["gaps", "Market gaps", true, NOW], ["strategy", "Strategic recommendations", true, NOW],
    ]);
    expect(report.sections[0]!.body).toMatch(/^summary of Old Town Dentists market report/);
    expect(new Set(report.sections.map((s) => s.id)).size).toBe(9);
    expect(report.sections.every((s) => s.id.startsWith("rs_") && s.ai === undefined)).toBe(true);
    expect(id.startsWith("rp_")).toBe(true);
  });

  test("counts the report in today's statistics and writes one activity entry", () => {
    const { doc, report } = created();
    const today = doc.stats[doc.stats.length - 1]!;
    expect(today.reports).toBe(1);
    expect(doc.activity[0]).toMatchObject({ kind: "report_generated", actorId: "me", at: NOW, text: "Ada generated “Old Town Dentists market report”", reportId: report.id });
    const again = created(doc).doc;
    expect(again.stats[again.stats.length - 1]!.reports).toBe(2);
  });

  test("branding: white-label on, the workspace's settings merged over it, a bad accent left out", () => {
    const { report } = created(workspace(), { marketId: "mk_1" }, env({ branding: { agencyName: "Northwind Digital", logoText: "ND", accent: "red;background:url(x)" } }));
    expect(report.branding).toEqual({ whiteLabel: true, agencyName: "Northwind Digital", logoText: "ND" });
    const good = created(workspace(), { marketId: "mk_1" }, env({ branding: { accent: "#0F766E" } })).report;
    expect(good.branding).toEqual({ whiteLabel: true, accent: "#0f766e" });
  });

  test("in French, the defaults and the activity are French whatever the interface language", () => {
    const { doc, report } = created(workspace(), { marketId: "mk_2", lang: "fr" });
    expect(report.preparedFor).toBe("Interne");
    expect(report.sections[0]!.title).toBe("Synthèse");
    expect(report.lang).toBe("fr");
    expect(doc.activity[0]!.text).toBe("Ada a généré « Rapport de marché Boulangeries – Harbour »");
  });
});

describe("update", () => {
  test.each([
    ["a partial branding merges", { branding: { agencyName: "Acme" } }, { whiteLabel: true, agencyName: "Acme", logoText: "ND", accent: "#5856d6" }],
    ["a bad accent keeps the previous one", { branding: { accent: "url(javascript:x)" } }, { whiteLabel: true, agencyName: "Northwind", logoText: "ND", accent: "#5856d6" }],
    ["a good accent replaces it", { branding: { accent: "#FF2D55" } }, { whiteLabel: true, agencyName: "Northwind", logoText: "ND", accent: "#ff2d55" }],
    ["an empty text clears that field", { branding: { logoText: "" } }, { whiteLabel: true, agencyName: "Northwind", accent: "#5856d6" }],
    ["white-label off", { branding: { whiteLabel: false } }, { whiteLabel: false, agencyName: "Northwind", logoText: "ND", accent: "#5856d6" }],
  ])("%s", (_name, change, want) => {
    const { doc, id } = created(workspace(), { marketId: "mk_1" }, env({ branding: { agencyName: "Northwind", logoText: "ND", accent: "#5856d6" } }));
    const next = updateReport(doc, id, change, LATER);
    expect(reportById(next, id)!.branding).toEqual(want);
    expect(reportById(next, id)!.updatedAt).toBe(LATER);
  });

  test("texts are one plain line; an empty title keeps the old one; an unknown report changes nothing", () => {
    const { doc, id } = created();
    const next = updateReport(doc, id, { title: "Q2\n<b>review</b>", preparedFor: "  " }, LATER);
    expect(reportById(next, id)).toMatchObject({ title: "Q2 <b>review</b>", preparedFor: "" });
    expect(reportById(updateReport(next, id, { title: "   " }, LATER), id)!.title).toBe("Q2 <b>review</b>");
    expect(updateReport(doc, "rp_missing", { title: "x" }, LATER)).toBe(doc);
  });

  test("a section edit: title, enabled, and a body edit drops the AI mark", () => {
    const { doc, id, report } = created();
    const s = report.sections[1]!;
    const ai = applyRewrite(doc, id, { [s.id]: "Written by the AI engine for this section." }, "Model X", LATER);
    expect(reportById(ai, id)!.sections[1]!.ai).toEqual({ source: "Model X" });
    const off = updateSection(ai, id, s.id, { enabled: false, title: "Overview" }, LATER + 1);
    expect(reportById(off, id)!.sections[1]).toMatchObject({ enabled: false, title: "Overview", ai: { source: "Model X" } });
    const edited = updateSection(off, id, s.id, { body: "My own words." }, LATER + 2);
    expect(reportById(edited, id)!.sections[1]).toMatchObject({ body: "My own words." });
    expect(reportById(edited, id)!.sections[1]!.ai).toBeUndefined();
    expect(reportById(edited, id)!.updatedAt).toBe(LATER + 2);
    expect(updateSection(doc, id, "rs_missing", { enabled: false }, LATER)).toBe(doc);
  });

  test.each([
    ["to −5 goes first", 3, -5, 0],
    ["to 99 goes last", 3, 99, 8],
    ["to its own index changes nothing", 3, 3, 3],
    ["to a fraction is cut to a whole index", 0, 2.7, 2],
  ])("move a section %s", (_name, from, to, at) => {
    const { doc, id, report } = created();
    const moved = report.sections[from]!;
    const next = moveSection(doc, id, moved.id, to, LATER);
    expect(reportById(next, id)!.sections.findIndex((s) => s.id === moved.id)).toBe(at);
    if (from === at) expect(next).toBe(doc);
    else expect(reportById(next, id)!.sections.map((s) => s.kind).sort()).toEqual(report.sections.map((s) => s.kind).sort());
  });
});

describe("refresh", () => {
  test("rebuilds the named section or every enabled one, clears the AI mark, and undo puts the old sections back", () => {
    const write = countingWriter();
    const { doc, id, report } = created(workspace(), { marketId: "mk_1" }, env({ write }));
    const [first, second] = report.sections;
    const disabled = updateSection(applyRewrite(doc, id, { [first!.id]: "An AI paragraph about the market here." }, "Model X", NOW), id, second!.id, { enabled: false }, NOW);
    const one = refreshSections(disabled, id, [first!.id], { now: LATER, write });
    const s1 = reportById(one, id)!.sections[0]!;
    expect(s1.ai).toBeUndefined();
    expect(s1.generatedAt).toBe(LATER);
    expect(s1.body).toBe(`summary of ${report.title} (10)`);
    const all = refreshSections(disabled, id, null, { now: LATER, write });
    const sections = reportById(all, id)!.sections;
    expect(sections[1]!.body).toBe(report.sections[1]!.body);
    expect(sections.filter((s) => s.generatedAt === LATER)).toHaveLength(8);
    const undone = restoreSections(all, id, reportById(disabled, id)!.sections, LATER + 1);
    expect(reportById(undone, id)!.sections).toEqual(reportById(disabled, id)!.sections);
  });
});

describe("delete, restore, duplicate", () => {
  test("delete returns the row; restore puts it back first, once", () => {
    const a = created();
    const b = created(a.doc);
    const { doc, removed } = deleteReport(b.doc, a.id);
    expect(removed!.id).toBe(a.id);
    expect(reportsOf(doc).map((r) => r.id)).toEqual([b.id]);
    const third = created(doc);
    const back = restoreReport(third.doc, removed!);
    expect(reportsOf(back).map((r) => r.id)).toEqual([a.id, third.id, b.id]);
    expect(restoreReport(back, removed!)).toBe(back);
    expect(deleteReport(doc, "rp_missing")).toEqual({ doc, removed: null });
  });

  test("duplicate: new ids for the report and every section, “(copy)”, draft, no views, not shared, new times", () => {
    const { doc, id } = created();
    const shared = freezeNew({ ...doc, reports: doc.reports.map((r) => (r.id === id ? { ...r, status: "final", views: 12, sharedAt: NOW, extra: "kept" } : r)) });
    const original = reportById(shared, id)!;
    const { doc: next, id: copyId } = duplicateReport(shared, id, { now: LATER, meId: "me" }, "en");
    const copy = reportById(next, copyId!)!;
    expect(next.reports[0]!.id).toBe(copyId);
    expect(copyId).not.toBe(id);
    expect(copy).toMatchObject({ title: `${original.title} (copy)`, status: "draft", views: 0, createdAt: LATER, updatedAt: LATER });
    expect(copy.sharedAt).toBeUndefined();
    expect("sharedAt" in next.reports[0]!).toBe(false);
    expect(next.reports[0]!.extra).toBe("kept");
    expect(copy.sections.map((s) => s.body)).toEqual(original.sections.map((s) => s.body));
    expect(copy.sections.some((s) => original.sections.some((o) => o.id === s.id))).toBe(false);
    expect(duplicateReport(doc, "rp_missing", { now: LATER, meId: "me" }, "en").id).toBeNull();
  });
});

describe("reading stored reports", () => {
  test.each([
    ["not an object", "report", null],
    ["no market", { id: "rp_1" }, null],
    ["bad fields fall back, unknown sections and kinds dropped, a style in the accent dropped",
      { id: "rp_1", marketId: "mk_1", title: 5, status: "shared", views: "9", sections: [{ id: "rs_1", kind: "summary", body: 3 }, { id: "rs_2", kind: "poem" }, null], branding: { accent: "red;x", whiteLabel: "no" } },
      { id: "rp_1", marketId: "mk_1", title: "", preparedFor: "", status: "draft", views: 0, ownerId: "", createdAt: 0, updatedAt: 0,
        sections: [{ id: "rs_1", kind: "summary", title: "", enabled: true, body: "", generatedAt: 0 }], branding: { whiteLabel: true } }],
  ])("%s", (_name, row, want) => {
    expect(readReport(row)).toEqual(want);
  });
});
