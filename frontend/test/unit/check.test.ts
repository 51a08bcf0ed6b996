import { describe, expect, test } from "vitest";
import { archiveTagFor, checkDocument, checkText, LIMITS } from "../../src/store/check.ts";
import { validDoc } from "./doc-fixtures.ts";

function nested(depth: number): unknown {
  let value: unknown = {};
  for (let i = 1; i < depth; i++) value = { a: value };
  return value;
}

describe("document check", () => {
  test("a minimal document is ok", () => {
    expect(checkText(JSON.stringify(validDoc())).kind).toBe("ok");
  });

  test.each([
    ["empty text", "", "missing"],
    ["not JSON", "{nope", "corrupt"],
    ["a list", "[]", "corrupt"],
    ["a number", "105", "corrupt"],
  ])("%s → %s", (_name, text, kind) => {
    expect(checkText(text).kind).toBe(kind);
  });

  test.each<[string, (d: Record<string, unknown>) => void, string]>([
    ["workspace missing", (d) => delete d.workspace, "missing:workspace"],
    ["empty workspace id", (d) => (d.workspace = { id: "", name: "x" }), "type:workspace.id"],
    ["workspace name not text", (d) => (d.workspace = { id: "w", name: 3 }), "type:workspace.name"],
    ["meId missing", (d) => delete d.meId, "type:meId"],
    ["scoring a list", (d) => (d.scoring = []), "type:scoring"],
    ["business id differs from its key", (d) => (d.businesses = { b1: { id: "b2", name: "A" } }), "id_mismatch:businesses.b1.id"],
    ["business without a name", (d) => (d.businesses = { b1: { id: "b1" } }), "type:businesses.b1.name"],
    ["dangling businessOrder id", (d) => (d.businessOrder = ["ghost"]), "unknown_id:businessOrder[0]"],
    ["stats row not an object", (d) => (d.stats = [1]), "type:stats[0]"],
    ["required list missing", (d) => delete d.tasks, "missing:tasks"],
    ["list row without id", (d) => (d.scans = [{ name: "x" }]), "missing:scans[0].id"],
    ["list row id not text", (d) => (d.members = [{ id: 7 }]), "type:members[0].id"],
    ["optional list of the wrong kind", (d) => (d.proposals = {}), "type:proposals"],
    ["optional object a list", (d) => (d.diagnoses = []), "type:diagnoses"],
    ["seq not a number", (d) => (d.seq = "1"), "type:seq"],
  ])("%s", (_name, spoil, problem) => {
    const doc = JSON.parse(JSON.stringify(validDoc()));
    spoil(doc);
    expect(checkDocument(doc)).toEqual({ kind: "corrupt", problem });
  });

  test("optional parts may be absent or present", () => {
    const doc = validDoc("w", { seq: 3, lang: "fr", seededAt: 1, workflows: [{ id: "w1" }], auditAssumptions: {} });
    expect(checkDocument(doc).kind).toBe("ok");
  });

  test.each(["__proto__", "constructor", "prototype"])("the key %s is refused anywhere, also nested", (key) => {
    const text = JSON.stringify(validDoc()).replace('"scoring":{}', `"scoring":{"deep":[{"${key}":{}}]}`);
    expect(checkText(text)).toEqual({ kind: "corrupt", problem: `forbidden_key:scoring.deep[0].${key}` });
  });

  test("depth 200 passes, 201 fails, and a very deep text fails without overflowing the stack", () => {
    const at = (depth: number) => checkDocument({ ...validDoc(), scoring: nested(depth - 1) });
    expect(at(200).kind).toBe("ok");
    expect(at(201)).toEqual({ kind: "corrupt", problem: expect.stringMatching(/^too_deep:scoring(\.a)+$/) });
    const deepText = JSON.stringify(validDoc()).replace('"scoring":{}', `"scoring":${"[".repeat(100_000)}${"]".repeat(100_000)}`);
    expect(checkText(deepText).kind).toBe("corrupt");
  });

  test("list length and business count limits", () => {
    const saved = { ...LIMITS };
    try {
      LIMITS.listLength = 3;
      expect(checkDocument({ ...validDoc(), stats: [{}, {}, {}, {}] })).toEqual({ kind: "corrupt", problem: "too_long:stats" });
      LIMITS.listLength = saved.listLength;
      LIMITS.businesses = 1;
      const two = { a: { id: "a", name: "A" }, b: { id: "b", name: "B" } };
      expect(checkDocument({ ...validDoc(), businesses: two })).toEqual({ kind: "corrupt", problem: "too_many:businesses" });
      LIMITS.businesses = saved.businesses;
      LIMITS.containers = 10;
      expect(checkDocument({ ...validDoc(), stats: Array.from({ length: 20 }, () => ({})) }).kind).toBe("corrupt");
    } finally {
      Object.assign(LIMITS, saved);
    }
  });

  test.each<[unknown, string, string]>([
    [104, "stale", "format-104"],
    [0, "stale", "format-0"],
    [106.5, "stale", "format-unknown"],
    [-3, "stale", "format-unknown"],
    [1e21, "stale", "format-unknown"],
    ["x", "stale", "format-unknown"],
    [undefined, "stale", "format-unknown"],
  ])("version %j is %s, archived as %s", (version, kind, tag) => {
    const doc: Record<string, unknown> = { ...validDoc(), version };
    if (version === undefined) delete doc.version;
    const result = checkDocument(doc);
    expect(result.kind).toBe(kind);
    expect(archiveTagFor(result)).toBe(tag);
  });

  test("a corrupt text is archived as damaged", () => {
    expect(archiveTagFor(checkText("{nope"))).toBe("damaged");
  });
});
