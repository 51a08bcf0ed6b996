import { describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse } from "../../src/bridge/contract.ts";
import { readDnsAnswer, txtText } from "../../src/audit/checks/dns-answer.ts";
import { dnsLookup } from "../../src/audit/checks/dns-lookup.ts";
import { auditDomain } from "../../src/audit/checks/domain.ts";
import { DKIM_SELECTORS, emailHealth } from "../../src/audit/checks/email-check.ts";
import { keySize, mailPoints, readDkimKey, readDmarc, readMx, readSpf } from "../../src/audit/checks/mail-records.ts";
import type { MailState } from "../../src/audit/types.ts";

describe("TXT text", () => {
  test.each([
    ["one quoted string", '"v=spf1 -all"', "v=spf1 -all"],
    ["split strings join without a space", '"v=DKIM1; k=rsa; p=MIIB" "IjANBg"', "v=DKIM1; k=rsa; p=MIIBIjANBg"],
    ["decimal escape for ;", '"v=DMARC1\\059 p=reject"', "v=DMARC1; p=reject"],
    ["escaped quote and backslash", '"a\\"b\\\\c"', 'a"b\\c'],
    ["escaped bytes of one UTF-8 character", '"caf\\195\\169"', "café"],
    ["unquoted text as it stands", "v=spf1 mx -all", "v=spf1 mx -all"],
    ["an unclosed quote runs to the end", '"v=spf1 a', "v=spf1 a"],
    ["a number above 255 is not an escape", '"\\999"', "999"],
  ])("%s", (_name, data, text) => {
    expect(txtText(data)).toBe(text);
  });

  test.each([
    ["not JSON", "<html>", null],
    ["no answer code", '{"Answer":[]}', null],
    ["an array", "[]", null],
    ["name error", '{"Status":3}', { status: 3, records: [] }],
    ["junk records are skipped", '{"Status":0,"Answer":[{"type":16,"data":"\\"x\\""},{"type":"16"},null]}', { status: 0, records: [{ type: 16, data: '"x"' }] }],
  ])("answer: %s", (_name, body, expected) => {
    expect(readDnsAnswer(body)).toEqual(expected);
  });
});

describe("MX", () => {
  test.each([
    ["none", [], { state: "fail", problem: "none", provider: null }],
    ["null MX", [{ priority: 0, host: "." }], { state: "info", problem: "null_mx", provider: null }],
    ["null MX with an empty host", [{ priority: 0, host: "" }], { state: "info", problem: "null_mx", provider: null }],
    ["a provider by the first host that matches", [{ priority: 1, host: "mx.own.test." }, { priority: 5, host: "ASPMX.L.GOOGLE.COM." }],
      { state: "pass", problem: null, provider: "Google Workspace" }],
    ["Microsoft", [{ priority: 0, host: "shop-test.mail.protection.outlook.com." }], { state: "pass", problem: null, provider: "Microsoft 365" }],
    ["an unknown server", [{ priority: 10, host: "mail.own.test." }], { state: "pass", problem: null, provider: null }],
  ])("%s", (_name, hosts, expected) => {
    expect(readMx(hosts)).toEqual(expected);
  });
});

describe("SPF", () => {
  const includes = (n: number) => Array.from({ length: n }, (_, i) => `include:s${i}.test`).join(" ");
  test.each<[string, string[], MailState, string | null]>([
    ["missing", ["google-site-verification=x"], "fail", "missing"],
    ["two records", ["v=spf1 -all", "v=spf1 mx ~all"], "fail", "multiple"],
    ["11 includes fail even ending in -all", [`v=spf1 ${includes(11)} -all`], "fail", "too_many_lookups"],
    ["10 lookups are fine", [`v=spf1 ${includes(8)} a mx -all`], "pass", null],
    ["ip4 and ip6 cost no lookup", [`v=spf1 ${includes(10)} ip4:1.2.3.4 ip6:::1 -all`], "pass", null],
    ["+all", ["v=spf1 mx +all"], "fail", "plus_all"],
    ["bare all means +all", ["v=spf1 mx all"], "fail", "plus_all"],
    ["~all", ["v=spf1 include:_spf.google.com ~all"], "pass", null],
    ["a redirect without all", ["v=spf1 redirect=_spf.example.test"], "pass", null],
    ["?all", ["v=spf1 mx ?all"], "warn", "neutral"],
    ["no all, no redirect", ["v=spf1 mx"], "warn", "neutral"],
    ["the version tag in capitals", ["V=SPF1 -ALL"], "pass", null],
    ["v=spf10 is not SPF", ["v=spf10 -all"], "fail", "missing"],
  ])("%s", (_name, txts, state, problem) => {
    expect(readSpf(txts)).toMatchObject({ state, problem });
  });

  test("senders named from include and redirect targets", () => {
    expect(readSpf(["v=spf1 include:_spf.google.com include:servers.mcsv.net include:own.test redirect=spf.protection.outlook.com"]).senders)
      .toEqual(["Google Workspace", "Mailchimp", "Microsoft 365"]);
  });
});

describe("DMARC", () => {
  test.each<[string, string[], MailState, string | null]>([
    ["none", [], "fail", "missing"],
    ["two records", ["v=DMARC1; p=reject", "v=DMARC1; p=none"], "fail", "multiple"],
    ["quarantine at 50 %", ["v=DMARC1; p=quarantine; pct=50"], "warn", "partial"],
    ["test mode", ["v=DMARC1; p=reject; t=y"], "warn", "test_mode"],
    ["monitoring only", ["v=DMARC1; p=none; rua=mailto:d@own.test"], "warn", "monitor_only"],
    ["no policy but reports asked for", ["v=DMARC1; rua=mailto:dmarc@own.test"], "warn", "no_policy"],
    ["no policy and no valid report address", ["v=DMARC1; rua=https://own.test"], "fail", "no_policy"],
    ["an unknown policy", ["v=DMARC1; p=block"], "fail", "no_policy"],
    ["reject", ["v=DMARC1; p=reject; rua=mailto:a@own.test!10m"], "pass", null],
    ["an unreadable pct counts as 100", ["v=DMARC1; p=reject; pct=abc"], "pass", null],
    ["pct 100", ["v=DMARC1;p=Quarantine;pct=100"], "pass", null],
    ["other TXT at _dmarc is ignored", ["hello", "v=DMARC1; p=reject"], "pass", null],
  ])("%s", (_name, txts, state, problem) => {
    expect(readDmarc(txts)).toMatchObject({ state, problem });
  });
});

describe("DKIM", () => {
  const b64 = (chars: number) => "A".repeat(chars);
  test.each([
    ["1024-bit RSA", 216, undefined, "1024-bit"],
    ["2048-bit RSA", 392, undefined, "2048-bit"],
    ["4096-bit RSA", 736, undefined, "4096-bit"],
    ["too short to say", 100, undefined, null],
    ["Ed25519", 44, "ed25519", "Ed25519"],
  ] as const)("key size: %s", (_name, chars, k, size) => {
    expect(keySize(b64(chars), k)).toBe(size);
  });

  test.each([
    ["a key", ["v=DKIM1; k=rsa; p=" + b64(392)], { revoked: false, size: "2048-bit" }],
    ["revoked (empty p)", ["v=DKIM1; p="], { revoked: true, size: null }],
    ["p without a version counts", ["k=rsa; p=" + b64(216)], { revoked: false, size: "1024-bit" }],
    ["a text that is no key", ["google-site-verification=abc"], null],
  ])("selector: %s", (_name, txts, expected) => {
    const key = readDkimKey("s1", txts);
    if (expected === null) expect(key).toBeNull();
    else expect(key).toMatchObject(expected);
  });
});

test.each<[MailState, MailState, MailState, MailState, number]>([
  ["pass", "pass", "pass", "pass", 4],
  ["fail", "warn", "info", "warn", 1.5],
  ["info", "fail", "fail", "fail", 0],
  ["pass", "fail", "info", "pass", 2.5],
])("points: MX %s, SPF %s, DKIM %s, DMARC %s → %s", (mx, spf, dkim, dmarc, points) => {
  expect(mailPoints(mx, spf, dkim, dmarc)).toBe(points);
});

test.each([
  ["https://www.Example.COM./path", "example.com"],
  ["www.example.com", "example.com"],
  ["http://www.www.example.com", "www.example.com"],
  ["shop.example.com", "shop.example.com"],
  ["  example.com  ", "example.com"],
  ["ftp://example.com", null],
  ["localhost", null],
  ["www.com", null],
  ["", null],
])("audit domain of %j is %j", (website, domain) => {
  expect(auditDomain(website)).toBe(domain);
});

// ---- The whole check over a fake resolver pair ----------------------------------------------

type Zone = Record<string, { status?: number; mx?: string[]; txt?: string[] }>;

function resolvers(zone: Zone, first: "ok" | "fail" | "offline" | "servfail" = "ok") {
  const calls: GatewayRequest[] = [];
  const fetch = async (r: GatewayRequest): Promise<GatewayResponse> => {
    calls.push(r);
    const base = { retryAfter: 0, host: `dns${r.endpoint}.test` };
    if (r.endpoint === 0 && first === "fail") return { ...base, status: 0, body: "", error: "timeout" };
    if (r.endpoint === 0 && first === "offline") return { ...base, status: 0, body: "", error: "offline" };
    if (r.endpoint === 0 && first === "servfail") return { ...base, status: 200, body: '{"Status":2}' };
    const name = r.params!.name!;
    const entry = zone[name];
    const type = r.params!.type;
    const data = type === "MX" ? entry?.mx : entry?.txt;
    const status = entry?.status ?? (entry ? 0 : 3);
    const Answer = (data ?? []).map((d) => ({ name, type: type === "MX" ? 15 : 16, data: d }));
    return { ...base, status: 200, body: JSON.stringify({ Status: status, Answer }) };
  };
  return { fetch, calls };
}

const key2048 = `"v=DKIM1; k=rsa; p=${"A".repeat(200)}" "${"B".repeat(192)}"`;
const sound: Zone = {
  "sound.test": { mx: ["1 aspmx.l.google.com."], txt: ['"v=spf1 include:_spf.google.com -all"', '"google-site-verification=x"'] },
  "_dmarc.sound.test": { txt: ['"v=DMARC1\\059 p=quarantine\\059 pct=50"'] },
  "google._domainkey.sound.test": { txt: [key2048] },
  "s1._domainkey.sound.test": { txt: ['"v=DKIM1; p="'] },
};

describe("the e-mail health check", () => {
  const signal = new AbortController().signal;

  test("a sound domain: every record read, escapes and split strings included", async () => {
    const { fetch, calls } = resolvers(sound);
    const r = await emailHealth("sound.test", dnsLookup(fetch, signal));
    expect(r).toMatchObject({
      domain: "sound.test", mx: "pass", spf: "pass", dkim: "pass", dmarc: "warn", dmarcProblem: "partial",
      provider: "Google Workspace", senders: ["Google Workspace"], points: 3.5,
    });
    expect(r.dkimKeys).toEqual([{ selector: "google", revoked: false, size: "2048-bit" }, { selector: "s1", revoked: true, size: null }]);
    expect(calls).toHaveLength(3 + DKIM_SELECTORS.length);
    expect(calls.every((c) => c.endpoint === 0 && c.service === "dns")).toBe(true);
  });

  test.each([
    ["the name does not exist", {}, "ok", "no_domain"],
    ["both resolvers time out", sound, "fail-both", "unavailable"],
    ["offline ends at once", sound, "offline", "offline"],
  ] as const)("fails: %s", async (_name, zone, first, reason) => {
    const { fetch, calls } = resolvers(zone, first === "fail-both" ? "fail" : first);
    const lookup = first === "fail-both"
      ? dnsLookup(async (r) => ({ status: 0, body: "", retryAfter: 0, host: "", error: r.endpoint === 0 ? "timeout" : "refused" }), signal)
      : dnsLookup(fetch, signal);
    await expect(emailHealth("nowhere.test", lookup)).rejects.toMatchObject({ reason });
    if (first === "offline") expect(calls).toHaveLength(1);
  });

  test.each(["fail", "servfail"] as const)("the second resolver answers when the first %s", async (first) => {
    const { fetch, calls } = resolvers(sound, first);
    expect((await emailHealth("sound.test", dnsLookup(fetch, signal))).mx).toBe("pass");
    expect(calls.filter((c) => c.endpoint === 1)).toHaveLength(calls.length / 2);
  });

  test("a domain without mail records", async () => {
    const { fetch } = resolvers({ "bare.test": {} });
    expect(await emailHealth("bare.test", dnsLookup(fetch, signal))).toMatchObject({
      mx: "fail", mxProblem: "none", spf: "fail", spfProblem: "missing", dmarc: "fail", dmarcProblem: "missing", dkim: "info", points: 0.5,
    });
  });

  test("the DKIM selectors are asked six at a time", async () => {
    let inFlight = 0;
    let most = 0;
    const { fetch } = resolvers(sound);
    const slow = async (r: GatewayRequest) => {
      const selector = r.params!.name!.includes("._domainkey.");
      if (selector) most = Math.max(most, ++inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      if (selector) inFlight--;
      return fetch(r);
    };
    await emailHealth("sound.test", dnsLookup(slow, signal));
    expect(most).toBe(6);
  });
});
