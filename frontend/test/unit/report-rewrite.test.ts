import { beforeEach, describe, expect, test } from "vitest";
import { lang } from "../../src/i18n/i18n.ts";
import { createReport, type BodyWriter } from "../../src/report/operations.ts";
import { reportById } from "../../src/report/records.ts";
import { ReportRefresher, type RefreshDeps } from "../../src/report/refresh.ts";
import { checkParagraphs, allowedNumbers, readRewrite, rewritePrompt, type RewriteResult, type RewriteSeam } from "../../src/report/rewrite.ts";
import type { ToastOptions } from "../../src/shell/app-context.ts";
import { freezeNew, type WorkspaceDoc } from "../../src/store/document.ts";
import { validDoc } from "./doc-fixtures.ts";

const NOW = Date.UTC(2026, 2, 10, 9, 0, 0);
const LONG = "A paragraph that is long enough to keep in the report.";

beforeEach(() => {
  lang.value = "en";
});

describe("answer check", () => {
  const facts = { total: 1234, high: 12, avgRating: 4.3, share: 45 };
  const allowed = allowedNumbers(facts, { summary: "We found 37 dentists within 2 km of Old Town." });

  test.each([
    ["numbers given as facts, grouped either way", "The market holds 1,234 businesses, 12 of them strong leads.", true],
    ["French grouping and decimal comma", "Le marché compte 1\u202f234 entreprises notées 4,3 en moyenne.", true],
    ["a share written with a percent sign", "About 45 % of them list no website at all, which is a lot.", true],
    ["a number from the draft", "There are 37 dentists inside the scan radius of Old Town.", true],
    ["a rating rounded from the facts", "They average 4.3 stars across the area, a fair result.", true],
    ["an invented number", "The market holds 1,500 businesses and it is growing every year.", false],
    ["too short", "Too short.", false],
    ["too long", "x".repeat(901), false],
  ])("%s", (_name, paragraph, kept) => {
    const { body, dropped } = checkParagraphs(paragraph, allowed);
    expect(body === paragraph.trim()).toBe(kept);
    expect(dropped).toEqual(kept ? [] : [paragraph.trim()]);
  });

  test("keeps the good paragraphs of a section, in order, and lists the others", () => {
    const text = `${LONG}\n\nThe market holds 99 businesses in the area right now.\r\n\r\n  ${LONG} Again.  `;
    expect(checkParagraphs(text, allowed)).toEqual({ body: `${LONG}\n\n${LONG} Again.`, dropped: ["The market holds 99 businesses in the area right now."] });
  });

  test.each([
    ["not JSON", "Sure! Here is the text", /couldn’t be read/],
    ["a list", "[1, 2]", /couldn’t be read/],
  ])("an answer that is %s is an error", (_name, answer, error) => {
    expect(() => readRewrite(answer, ["summary"], facts, {}, "Model X")).toThrow(error);
  });

  test("reads the kinds asked for, ignores the map and others, and drops a kind with nothing left", () => {
    const answer = "```json\n" + JSON.stringify({ summary: LONG, map: LONG, gaps: "Short.", seo: LONG, extra: LONG }) + "\n```";
    const result = readRewrite(answer, ["summary", "map", "gaps"], facts, {}, "Model X");
    expect(result).toEqual({ bodies: { summary: LONG }, ai: "Model X", dropped: ["Short."] });
  });

  test("the prompt gives the figures as facts and each draft, never the map", () => {
    const prompt = rewritePrompt(["summary", "map"], { total: 37 }, { summary: "We found 37 dentists.", map: "Dots." }, "fr");
    expect(prompt).toContain("- total: 37");
    expect(prompt).toContain('Draft of "summary":\nWe found 37 dentists.');
    expect(prompt).not.toContain("Dots.");
    expect(prompt).toContain("in French");
  });
});

// ---- The refresh flow ------------------------------------------------------------------

interface Harness {
  deps: RefreshDeps;
  doc(): WorkspaceDoc;
  toasts: Array<{ text: string; options: ToastOptions }>;
  phases: Array<string | null>;
  calls: number;
  id: string;
}

const writer: BodyWriter = (_doc, _report, kind) => `Template text of the ${kind} section, rebuilt from data.`;

function harness(seam: RewriteSeam | null, hasMarket = true): Harness {
  let current = freezeNew(validDoc("ws_main_abcde", { markets: [{ id: "mk_1", name: "Old Town", categories: ["dentist"] }] }));
  const made = createReport(current, { marketId: "mk_1" }, { now: NOW, meId: "me", firstName: "Ada", branding: {}, lang: "en", write: () => "Old body of this section, as created." });
  current = freezeNew(made.doc);
  const h: Harness = {
    toasts: [],
    phases: [],
    calls: 0,
    id: made.id,
    doc: () => current,
    deps: {
      doc: () => current,
      change: (step) => {
        current = freezeNew(step(current));
      },
      now: () => NOW + 1000,
      write: writer,
      toast: (text, options) => h.toasts.push({ text, options }),
      aiAvailable: () => seam !== null,
      rewrite: (...args) => {
        h.calls++;
        return seam!(...args);
      },
      figures: () => ({ total: 37 }),
      hasMarket: () => hasMarket,
      progress: (phase) => h.phases.push(phase),
    },
  };
  return h;
}

const sectionOf = (h: Harness, kind: string) => reportById(h.doc(), h.id)!.sections.find((s) => s.kind === kind)!;

function answer(result: Partial<RewriteResult>): RewriteSeam {
  return async (kinds, _facts, _drafts, onProgress) => {
    onProgress("Writing");
    return { bodies: Object.fromEntries(kinds.map((k) => [k, `AI text for ${k}, long enough to keep.`])), ai: "Model X", dropped: [], ...result };
  };
}

describe("refresh flow", () => {
  test("without AI a section is rebuilt from the template, and its toast's undo puts the old body back", async () => {
    const h = harness(null);
    const summary = sectionOf(h, "summary");
    await new ReportRefresher(h.deps).refreshSection(h.id, summary.id);
    expect(sectionOf(h, "summary").body).toBe("Template text of the summary section, rebuilt from data.");
    expect(h.toasts.map((x) => [x.text, x.options.description])).toEqual([["Section refreshed", "Rebuilt from the latest data with Brindlemoor’s template text (not AI)."]]);
    h.toasts[0]!.options.undo!();
    expect(sectionOf(h, "summary").body).toBe("Old body of this section, as created.");
  });

  test("the map is never sent to the AI, even when it is there", async () => {
    const h = harness(answer({}));
    await new ReportRefresher(h.deps).refreshSection(h.id, sectionOf(h, "map").id);
    expect(h.calls).toBe(0);
    expect(h.toasts[0]!.text).toBe("Section refreshed");
  });

  test("with AI a section is rewritten with progress and marked; dropped text is named, two items at most", async () => {
    const h = harness(answer({ dropped: ["First left out.", "Second left out.", "Third left out."] }));
    await new ReportRefresher(h.deps).refreshSection(h.id, sectionOf(h, "seo").id);
    expect(sectionOf(h, "seo")).toMatchObject({ body: "AI text for seo, long enough to keep.", ai: { source: "Model X" } });
    expect(h.phases).toEqual(["Preparing the facts", "Writing", null]);
    expect(h.toasts.map((x) => [x.text, x.options.description])).toEqual([["Some of the AI’s text was left out", "First left out. · Second left out."]]);
  });

  test("an AI failure keeps the body and says why; a cancel says nothing", async () => {
    const failing = harness(async () => {
      throw new Error("The AI service is busy.");
    });
    await new ReportRefresher(failing.deps).refreshSection(failing.id, sectionOf(failing, "seo").id);
    expect(sectionOf(failing, "seo").body).toBe("Old body of this section, as created.");
    expect(failing.toasts.map((x) => [x.text, x.options.description, x.options.tone])).toEqual([["The AI couldn’t write it", "The AI service is busy.", "danger"]]);

    const slow = harness((_k, _f, _d, _p, signal) => new Promise((_resolve, reject) => signal.addEventListener("abort", () => reject(new DOMException("stopped", "AbortError")))));
    const refresher = new ReportRefresher(slow.deps);
    const run = refresher.refreshSection(slow.id, sectionOf(slow, "seo").id);
    refresher.cancel();
    await run;
    expect(slow.toasts).toEqual([]);
    expect(sectionOf(slow, "seo").body).toBe("Old body of this section, as created.");
    expect(refresher.busy).toBe(false);
  });

  test("a second AI run while one runs does nothing", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const h = harness(async (kinds) => {
      await gate;
      return { bodies: Object.fromEntries(kinds.map((k) => [k, `AI text for ${k}, long enough to keep.`])), ai: "Model X", dropped: [] };
    });
    const refresher = new ReportRefresher(h.deps);
    const first = refresher.refreshSection(h.id, sectionOf(h, "seo").id);
    await refresher.refreshSection(h.id, sectionOf(h, "gaps").id);
    await refresher.refreshAll(h.id);
    expect(h.calls).toBe(1);
    release();
    await first;
    expect(sectionOf(h, "gaps").body).toBe("Old body of this section, as created.");
  });

  test.each([
    ["without AI: every enabled section from the template", null, true, "Report refreshed", 0],
    ["when the market is gone: the template only", answer({}), false, "Report refreshed", 0],
    ["with AI: the template, then one AI run for every enabled section but the map", answer({}), true, "Report rewritten with AI", 1],
  ])("the whole report %s", async (_name, seam, hasMarket, toastText, calls) => {
    const h = harness(seam, hasMarket);
    await new ReportRefresher(h.deps).refreshAll(h.id);
    expect(h.calls).toBe(calls);
    expect(h.toasts.map((x) => x.text)).toEqual([toastText]);
    expect(sectionOf(h, "map").body).toBe("Template text of the map section, rebuilt from data.");
    const expected = calls ? "AI text for summary, long enough to keep." : "Template text of the summary section, rebuilt from data.";
    expect(sectionOf(h, "summary").body).toBe(expected);
    h.toasts[0]!.options.undo!();
    expect(sectionOf(h, "summary").body).toBe("Old body of this section, as created.");
  });
});
