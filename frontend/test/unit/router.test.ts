import { describe, expect, test } from "vitest";
import { formatLocation, matchRoute, resolveHash } from "../../src/shell/router.ts";
import { ROUTES } from "../../src/shell/routes.ts";

describe("route matching", () => {
  test.each([
    ["/dashboard", "dashboard", {}],
    ["/scans/new", "scan-new", {}],
    ["/scans/abc", "scan", { id: "abc" }],
    ["/scans", "scans", {}],
    ["/businesses/b%201", "businesses", { id: "b 1" }],
    ["/tools/audit/site/example.com", "tool-audit-report", { domain: "example.com" }],
    ["/tools/audit/a_123", "tool-audit-report", { id: "a_123" }],
    ["/tools/audit", "tool-audit", {}],
    ["/tools/audit/x/example.com", "not-found", {}],
    ["/mail/inbox/42", "mail", { folder: "inbox", id: "42" }],
    ["/email-builder/e1", "email-builder-edit", { id: "e1" }],
    ["/settings/data", "settings", { tab: "data" }],
    ["/nope", "not-found", {}],
    ["/scans/new/extra", "not-found", {}],
    // a malformed escape stays as typed instead of throwing
    ["/scans/%E0%A4%A", "scan", { id: "%E0%A4%A" }],
  ])("%s → %s", (path, key, params) => {
    const m = matchRoute(path);
    expect(m.route.key).toBe(key);
    expect(m.params).toEqual(params);
  });

  test("every pattern reaches its own row (no earlier row shadows it)", () => {
    for (const route of ROUTES.filter((r) => r.pattern !== "*")) {
      const path = route.pattern.replace(/:([a-z]+)/g, "x$1");
      expect(matchRoute(path).route).toBe(route);
    }
  });

  test("the embedded preview shows home for unknown paths", () => {
    expect(matchRoute("/nope", { embed: true }).route.key).toBe("dashboard");
  });
});

describe("address normalising and old paths", () => {
  test.each([
    ["", "/dashboard"],
    ["#", "/dashboard"],
    ["#/", "/dashboard"],
    ["#  /scans/ ", "/scans"],
    ["#scans", "/scans"],
    ["#/scans/", "/scans"],
    ["#/scans?x=1", "/scans?x=1"],
    ["#/a%20b", "/a b"],
    ["#/bad%E0%A4%A", "/bad%E0%A4%A"],
    ["#/work", "/today?tab=summary"],
    ["#/work?tab=activity", "/today?tab=activity"],
    ["#/work?tab=other&x=1", "/today?x=1&tab=summary"],
    ["#/work?tab=reports", "/builder?tab=reports"],
    ["#/work?tab=scans", "/scans?tab=scans"],
    ["#/work?tab=leads", "/pipeline?tab=leads"],
    ["#/tasks", "/today?tab=tasks"],
    ["#/tasks?tab=x", "/today?tab=tasks"],
    ["#/messages", "/mail/messages"],
    ["#/messages/inbox/3", "/mail/messages/inbox/3"],
    ["#/messagesx", "/messagesx"],
    ["#/opportunities", "/businesses?view=opportunities"],
    ["#/opportunities?view=all", "/businesses?view=all"],
    ["#/sequences", "/automations?tab=sequences"],
    ["#/sequences?tab=x", "/automations?tab=x"],
    ["#/reports", "/builder?tab=reports"],
    ["#/activity?tab=summary", "/today?tab=activity"],
  ])("%j → %s", (hash, expected) => {
    expect(formatLocation(resolveHash(hash))).toBe(expected);
  });
});
