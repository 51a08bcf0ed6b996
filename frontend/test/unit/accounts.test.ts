import { forPlatform } from "../../src/i18n/i18n.ts";
import { beforeEach, describe, expect, test } from "vitest";
import { pbkdf2Sync } from "node:crypto";
import { Accounts, type PendingStep } from "../../src/accounts/service.ts";
import { base32Decode } from "../../src/accounts/crypto.ts";
import { ACCOUNTS_KEY, SESSION_KEY, TRUSTED_KEY, readAccounts } from "../../src/accounts/records.ts";
import { FAILS_KEY, tooManyTriesText } from "../../src/accounts/throttle.ts";
import { codeAt, timeStep } from "../../src/accounts/totp.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { UNREADABLE_KEY_MESSAGE } from "../../src/store/seal.ts";
import { FakeHost } from "./fake-host.ts";
import { MemoryStorage } from "./memory-storage.ts";

const EMAIL = "Ann.Lee@Example.com";
const KEY = "ann.lee@example.com";
const PASSWORD = "long enough";
const MIN = 60_000;

let clock: FakeClock;
let local: MemoryStorage;
let session: MemoryStorage;
let host: ReturnType<FakeHost["api"]> | null;

function service(): Accounts {
  return new Accounts({ local, session, clock, host, iterations: 1000 });
}

async function withAccount(remember = true): Promise<Accounts> {
  const a = service();
  expect(await a.createAccount({ email: ` ${EMAIL} `, name: "Ann", password: PASSWORD, remember })).toEqual({ ok: true });
  return a;
}

async function codeFor(a: Accounts, offsetSteps = 0): Promise<string> {
  const { secret } = a.find(EMAIL)!.mfa!;
  const plain = secret.startsWith("dpapi:") ? Buffer.from(secret.slice(6), "base64").toString().slice("sealed:".length) : secret;
  return codeAt(base32Decode(plain), timeStep(clock.now()) + offsetSteps);
}

/** Turns two-step verification on with a key whose codes the test can compute. Returns the backup codes. */
async function withMfa(a: Accounts): Promise<string[]> {
  const key = a.newMfaKey();
  const result = await a.enableMfa(key, await codeAt(base32Decode(key), timeStep(clock.now())));
  if (!result.ok) throw new Error(result.error);
  await clock.advance(30_000);
  return result.codes;
}

beforeEach(() => {
  clock = new FakeClock(1_765_000_000_000);
  local = new MemoryStorage();
  session = new MemoryStorage();
  host = new FakeHost().api();
});

describe("creating an account and signing in", () => {
  test.each([
    [{ email: "no-at-sign", name: "A", password: "12345678" }, "Enter a valid email address."],
    [{ email: "a@b.c", name: "A", password: "12345678" }, "Enter a valid email address."],
    [{ email: "a@b.co", name: "  ", password: "12345678" }, "Tell us your name."],
    [{ email: "a@b.co", name: "A", password: "1234567" }, "Use at least 8 characters for your password."],
  ])("%j is refused with %j", async (input, error) => {
    expect(await service().createAccount({ ...input, remember: true })).toEqual({ ok: false, error });
  });

  test("the record keeps the e-mail as typed, under its lower-cased key, with no workspace yet", async () => {
    const a = await withAccount();
    const stored = JSON.parse(local.getItem(ACCOUNTS_KEY)!);
    expect(Object.keys(stored)).toEqual([KEY]);
    expect(stored[KEY]).toMatchObject({ email: EMAIL, name: "Ann", workspaceIds: [], onboarded: false, profile: {} });
    expect(a.session.value).toMatchObject({ email: EMAIL, remember: true, locked: false });
    expect(await service().createAccount({ email: KEY.toUpperCase(), name: "B", password: "12345678", remember: true })).toEqual({
      ok: false,
      error: "An account with this email already exists. Sign in instead.",
    });
  });

  test("an account that storage refuses is not started", async () => {
    local.failWrites = true;
    expect(await service().createAccount({ email: EMAIL, name: "Ann", password: PASSWORD, remember: true })).toEqual({
      ok: false,
      error: "Brindlemoor couldn’t save your account on this computer. Free some space and try again.",
    });
    local.failWrites = false;
    expect(service().accounts()).toEqual({});
  });

  test("without a secure random source, making a password record fails with the random message", async () => {
    const real = globalThis.crypto.getRandomValues;
    globalThis.crypto.getRandomValues = () => {
      throw new Error("no entropy");
    };
    try {
      expect(await service().createAccount({ email: EMAIL, name: "Ann", password: PASSWORD, remember: true })).toEqual({
        ok: false,
        error: "Secure random numbers are not available on this device.",
      });
      expect(() => service().newMfaKey()).toThrow("Secure random numbers are not available on this device.");
    } finally {
      globalThis.crypto.getRandomValues = real;
    }
  });

  test("the session record holds no password material", async () => {
    await withAccount();
    const text = local.getItem(SESSION_KEY)!;
    expect(Object.keys(JSON.parse(text)).sort()).toEqual(["at", "email", "lastActive", "locked", "name", "remember"]);
    expect(text).not.toContain(PASSWORD);
    expect(text).not.toContain(readAccounts(local)[KEY]!.password && (readAccounts(local)[KEY]!.password as { hash: string }).hash);
  });

  test.each([
    ["bad", PASSWORD, "Enter a valid email address."],
    [EMAIL, "12345", "Passwords are at least 6 characters."],
    ["bob@example.com", PASSWORD, "We couldn’t find an account with that email."],
    [EMAIL, "wrong password", "That email and password don’t match."],
  ])("signing in as %j with %j fails with %j", async (email, password, error) => {
    await withAccount();
    expect(await service().signIn(email, password, true)).toEqual({ ok: false, error });
  });

  test("remember chooses the storage, and a new sign-in removes the other one", async () => {
    const a = await withAccount(false);
    expect(session.getItem(SESSION_KEY)).not.toBeNull();
    expect(local.getItem(SESSION_KEY)).toBeNull();
    expect(await a.signIn(EMAIL, PASSWORD, true)).toEqual({ ok: true });
    expect(session.getItem(SESSION_KEY)).toBeNull();
    expect(JSON.parse(local.getItem(SESSION_KEY)!).remember).toBe(true);
  });

  test("an older-form password signs in and is re-hashed into the current form", async () => {
    const salt = "legacy-salt";
    local.setItem(ACCOUNTS_KEY, JSON.stringify({ [KEY]: { email: EMAIL, name: "Ann", createdAt: 1, workspaceIds: [], onboarded: true, profile: {}, password: { salt, hash: pbkdf2Sync(PASSWORD, salt, 4000, 20, "sha1").toString("hex") } } }));
    const a = service();
    expect(await a.signIn(EMAIL, PASSWORD, true)).toEqual({ ok: true });
    await clock.advance(0);
    await expect.poll(() => (readAccounts(local)[KEY]!.password as { v?: number }).v).toBe(2);
    expect(await service().signIn(EMAIL, PASSWORD, true)).toEqual({ ok: true });
  });

  test("damaged maps count as empty; records without a text e-mail are dropped", () => {
    local.setItem(ACCOUNTS_KEY, "{not json");
    expect(service().accounts()).toEqual({});
    local.setItem(ACCOUNTS_KEY, '{"a":{"email":5},"__proto__":{"email":"x@y.zz"},"b":{"email":"b@c.de"}}');
    expect(Object.keys(service().accounts()).sort()).toEqual(["__proto__", "b"]);
  });
});

describe("the throttle", () => {
  test("passwords: the 5th failure waits 30 s, the 6th 60 s, the 10th and later 15 minutes; success clears", async () => {
    await withAccount();
    const a = service();
    const waits: number[] = [];
    for (let n = 1; n <= 11; n++) {
      const result = await a.signIn(EMAIL, "wrong password", true);
      const counter = JSON.parse(local.getItem(FAILS_KEY)!)[KEY];
      waits.push(counter.until > clock.now() ? counter.until - clock.now() : 0);
      if (n < 5) expect(result).toEqual({ ok: false, error: "That email and password don’t match." });
      else expect(result).toEqual({ ok: false, error: tooManyTriesText(waits[n - 1]!) });
      // Trying again during the wait is refused without being counted.
      if (waits[n - 1]) {
        expect(await a.signIn(EMAIL, PASSWORD, true)).toEqual({ ok: false, error: tooManyTriesText(waits[n - 1]!) });
        await clock.advance(waits[n - 1]!);
      }
    }
    expect(waits).toEqual([0, 0, 0, 0, 30_000, 60_000, 2 * MIN, 4 * MIN, 8 * MIN, 15 * MIN, 15 * MIN]);
    expect(await a.signIn(EMAIL, PASSWORD, true)).toEqual({ ok: true });
    expect(JSON.parse(local.getItem(FAILS_KEY)!)).toEqual({});
  });

  test.each([
    [1_000, "Too many tries. Try again in 1 second."],
    [30_000, "Too many tries. Try again in 30 seconds."],
    [59_001, "Too many tries. Try again in 1 minute."],
    [60_000, "Too many tries. Try again in 1 minute."],
    [60_001, "Too many tries. Try again in 2 minutes."],
    [900_000, "Too many tries. Try again in 15 minutes."],
  ])("%i ms left reads %j", (ms, text) => {
    expect(tooManyTriesText(ms)).toBe(text);
  });

  test("a counter is forgotten once a day has passed since it was last counted and its wait is over", async () => {
    await withAccount();
    const a = service();
    for (let n = 0; n < 4; n++) await a.signIn(EMAIL, "wrong password", true);
    await clock.advance(24 * 60 * MIN + 1);
    expect((await a.signIn(EMAIL, "wrong password", true)).ok).toBe(false);
    expect(JSON.parse(local.getItem(FAILS_KEY)!)[KEY].count).toBe(1);
  });

  test("codes: the 5th and 10th wrong codes each wait 60 s; the 6th to 9th do not", async () => {
    const a = await withAccount();
    await withMfa(a);
    const pending: PendingStep = { email: EMAIL, at: clock.now(), purpose: "signin", remember: true };
    const waited: number[] = [];
    for (let n = 1; n <= 10; n++) {
      const result = await a.finishStep({ ...pending, at: clock.now() }, "000000", false);
      expect(result.ok).toBe(false);
      if (!result.ok && result.error.startsWith("Too many tries")) {
        waited.push(n);
        await clock.advance(60_000);
      }
    }
    expect(waited).toEqual([5, 10]);
  });
});

describe("two-step verification", () => {
  test("setup needs the current code; a wrong one is refused", async () => {
    const a = await withAccount();
    const key = a.newMfaKey();
    expect(key).toMatch(/^[A-Z2-7]{32}$/);
    expect(await a.enableMfa(key, "12345")).toEqual({ ok: false, error: "That code doesn’t match. Check the time on your phone and try the newest code." });
    const code = await codeAt(base32Decode(key), timeStep(clock.now()) + 1);
    const result = await a.enableMfa(key, code);
    expect(result.ok).toBe(true);
    const mfa = a.find(EMAIL)!.mfa!;
    expect(mfa.secret).toMatch(/^dpapi:/);
    expect(mfa.lastStep).toBe(timeStep(clock.now()) + 1);
    expect(mfa.backupCodes).toHaveLength(10);
    expect(mfa.backupSalt).toMatch(/^[0-9a-f]{32}$/);
  });

  test("without host sealing the key is stored as it is", async () => {
    host = null;
    const a = await withAccount();
    await withMfa(a);
    expect(a.find(EMAIL)!.mfa!.secret).toMatch(/^[A-Z2-7]{32}$/);
  });

  test("a plain key is sealed after the next successful password check", async () => {
    host = null;
    const a = await withAccount();
    await withMfa(a);
    host = new FakeHost().api();
    const b = service();
    expect((await b.signIn(EMAIL, PASSWORD, true)).ok).toBe("code");
    await expect.poll(() => b.find(EMAIL)!.mfa!.secret).toMatch(/^dpapi:/);
  });

  test("sign-in asks for a code; a code is accepted once, then refused as already used", async () => {
    const a = await withAccount();
    await withMfa(a);
    a.signOut();
    const first = await a.signIn(EMAIL, PASSWORD, true);
    expect(first.ok).toBe("code");
    expect(a.session.value).toBeNull();
    const pending = (first as { pending: PendingStep }).pending;
    const code = await codeFor(a);
    expect(await a.finishStep(pending, code, false)).toEqual({ ok: true });
    expect(a.session.value?.email).toBe(EMAIL);
    a.signOut();
    const again = (await a.signIn(EMAIL, PASSWORD, true)) as { pending: PendingStep };
    expect(await a.finishStep(again.pending, code, false)).toEqual({ ok: false, error: "That code was already used. Wait for the next one." });
    expect(await a.finishStep(again.pending, await codeFor(a, -1), false)).toEqual({ ok: false, error: "That code was already used. Wait for the next one." });
    expect(await a.finishStep(again.pending, await codeFor(a, 1), false)).toEqual({ ok: true });
  });

  test.each([
    ["123 456", true, "That code didn’t work. Codes change every 30 seconds — try the newest one."],
    ["abcd-efgh", true, "That backup code isn’t valid or was already used."],
    ["abcd-efgh", false, "That code didn’t work. Codes change every 30 seconds — try the newest one."],
  ])("a wrong %j (backup codes allowed: %s) reads %j", async (input, allowBackup, error) => {
    const a = await withAccount();
    await withMfa(a);
    expect(await a.checkCode(EMAIL, input, allowBackup)).toEqual({ ok: false, error });
  });

  test("a backup code typed in upper case without the dash works once", async () => {
    const a = await withAccount();
    const codes = await withMfa(a);
    const typed = codes[3]!.replace("-", "").toUpperCase();
    const pending: PendingStep = { email: EMAIL, at: clock.now(), purpose: "signin", remember: true };
    expect(await a.finishStep(pending, typed, true)).toEqual({ ok: true });
    expect(a.find(EMAIL)!.mfa!.backupCodes.filter((c) => c.used)).toHaveLength(1);
    expect(await a.finishStep(pending, typed, false)).toMatchObject({ ok: false });
    expect(await a.finishStep(pending, typed, true)).toEqual({ ok: false, error: "That backup code isn’t valid or was already used." });
  });

  test("a backup code made only of digits is still accepted", async () => {
    const a = await withAccount();
    await withMfa(a);
    const { hashBackupCode } = await import("../../src/accounts/backup-codes.ts");
    const map = JSON.parse(local.getItem(ACCOUNTS_KEY)!);
    map[KEY].mfa.backupCodes[0].hash = await hashBackupCode("2345-6789", map[KEY].mfa.backupSalt);
    local.setItem(ACCOUNTS_KEY, JSON.stringify(map));
    expect(await a.checkCode(EMAIL, "2345 6789", true)).toEqual({ ok: true });
    expect(await a.checkCode(EMAIL, "2345 6789", true)).toEqual({ ok: false, error: "That code didn’t work. Codes change every 30 seconds — try the newest one." });
  });

  test("a pending step older than 10 minutes must start again", async () => {
    const a = await withAccount();
    await withMfa(a);
    const pending: PendingStep = { email: EMAIL, at: clock.now(), purpose: "signin", remember: true };
    await clock.advance(10 * MIN + 1);
    expect(await a.finishStep(pending, await codeFor(a), false)).toEqual({ ok: false, error: "This step took too long. Enter your password again." });
  });

  test("trusting this computer skips the code for 30 days", async () => {
    const a = await withAccount();
    await withMfa(a);
    const pending: PendingStep = { email: EMAIL, at: clock.now(), purpose: "signin", remember: true };
    expect(await a.finishStep(pending, await codeFor(a), true)).toEqual({ ok: true });
    expect(JSON.parse(local.getItem(TRUSTED_KEY)!)[KEY]).toBe(clock.now() + 30 * 24 * 60 * MIN);
    expect(await a.signIn(EMAIL, PASSWORD, true)).toEqual({ ok: true });
    await clock.advance(30 * 24 * 60 * MIN);
    expect((await a.signIn(EMAIL, PASSWORD, true)).ok).toBe("code");
  });

  test("a sealed key this computer cannot open fails with the key message, and a backup code still works", async () => {
    const a = await withAccount();
    const codes = await withMfa(a);
    const map = JSON.parse(local.getItem(ACCOUNTS_KEY)!);
    map[KEY].mfa.secret = "dpapi:" + Buffer.from("not a sealed key").toString("base64");
    local.setItem(ACCOUNTS_KEY, JSON.stringify(map));
    expect(await a.checkCode(EMAIL, "123456", true)).toEqual({ ok: false, error: forPlatform(UNREADABLE_KEY_MESSAGE) });
    expect(await a.checkCode(EMAIL, codes[0]!, true)).toEqual({ ok: true });
  });

  test("turning it off removes the record and this computer's trust", async () => {
    const a = await withAccount();
    await withMfa(a);
    await a.finishStep({ email: EMAIL, at: clock.now(), purpose: "signin", remember: true }, await codeFor(a), true);
    a.disableMfa();
    expect(a.find(EMAIL)!.mfa).toBeUndefined();
    expect(JSON.parse(local.getItem(TRUSTED_KEY)!)).toEqual({});
  });
});

describe("the session at start", () => {
  const stored = (over: Record<string, unknown>) => JSON.stringify({ email: EMAIL, name: "Ann", remember: true, at: clock.now(), lastActive: clock.now(), locked: false, ...over });

  test.each<[string, string, boolean]>([
    ["unparsable", "{", false],
    ["no e-mail", JSON.stringify({ at: 1 }), false],
    ["unknown account", JSON.stringify({ email: "x@y.zz", at: 1 }), false],
  ])("%s: deleted, signed out", async (_name, text) => {
    await withAccount();
    local.setItem(SESSION_KEY, text);
    const a = service();
    a.load();
    expect(a.session.value).toBeNull();
    expect(local.getItem(SESSION_KEY)).toBeNull();
  });

  test("a remembered session 31 days old is signed out; 29 days old stays (locked for idleness)", async () => {
    await withAccount();
    local.setItem(SESSION_KEY, stored({ at: clock.now() - 31 * 24 * 60 * MIN }));
    const a = service();
    a.load();
    expect(a.session.value).toBeNull();
    local.setItem(SESSION_KEY, stored({ at: clock.now() - 29 * 24 * 60 * MIN, lastActive: clock.now() - 29 * 24 * 60 * MIN }));
    const b = service();
    b.load();
    expect(b.session.value).toMatchObject({ locked: true, lockReason: "idle" });
  });

  test.each<[string, Record<string, unknown>, number | undefined, boolean]>([
    ["stored locked", { locked: true }, undefined, true],
    ["idle 15 minutes with the default limit", { lastActive: 1_765_000_000_000 - 15 * MIN }, undefined, true],
    ["idle 14 minutes", { lastActive: 1_765_000_000_000 - 14 * MIN }, undefined, false],
    ["idle a day with the limit 0", { lastActive: 1_765_000_000_000 - 24 * 60 * MIN }, 0, false],
    ["idle 5 minutes with the limit 5", { lastActive: 1_765_000_000_000 - 5 * MIN }, 5, true],
  ])("%s: locked %s", async (_name, over, lockAfterMin, locked) => {
    const a = await withAccount();
    if (lockAfterMin !== undefined) a.setLockAfter(lockAfterMin);
    local.setItem(SESSION_KEY, stored(over));
    const b = service();
    b.load();
    expect(b.session.value?.locked).toBe(locked);
  });

  test("remember defaults to true and a missing name comes from the account or the e-mail", async () => {
    await withAccount();
    local.setItem(SESSION_KEY, JSON.stringify({ email: EMAIL, at: clock.now(), lastActive: clock.now() }));
    const a = service();
    a.load();
    expect(a.session.value).toMatchObject({ remember: true, name: "Ann" });
    const { displayName } = await import("../../src/accounts/session.ts");
    expect(displayName("mary-jo.van_dyke@x.com", null)).toBe("Mary Jo Van Dyke");
    expect(displayName("@x.com", null)).toBe("Brindlemoor User");
  });
});

describe("the idle lock", () => {
  test("the tick locks after the limit; activity before it keeps the session open", async () => {
    const a = await withAccount();
    a.setLockAfter(5);
    await clock.advance(4 * MIN);
    a.activity();
    await clock.advance(4 * MIN);
    a.tick();
    expect(a.session.value!.locked).toBe(false);
    await clock.advance(MIN);
    a.tick();
    expect(a.session.value).toMatchObject({ locked: true, lockReason: "idle" });
    expect(JSON.parse(local.getItem(SESSION_KEY)!).locked).toBe(true);
  });

  test("activity after the limit locks instead of counting", async () => {
    const a = await withAccount();
    await clock.advance(15 * MIN);
    a.activity();
    expect(a.session.value!.locked).toBe(true);
  });

  test("with the limit 0 the session never locks by itself", async () => {
    const a = await withAccount();
    a.setLockAfter(0);
    await clock.advance(24 * 60 * MIN);
    a.tick();
    a.activity();
    expect(a.session.value!.locked).toBe(false);
  });

  test("lastActive is written at most once a minute", async () => {
    const a = await withAccount();
    const start = clock.now();
    await clock.advance(30_000);
    a.activity();
    expect(JSON.parse(local.getItem(SESSION_KEY)!).lastActive).toBe(start);
    await clock.advance(30_000);
    a.activity();
    expect(JSON.parse(local.getItem(SESSION_KEY)!).lastActive).toBe(start + MIN);
  });

  test("the password unlocks; with two-step verification a code follows", async () => {
    const a = await withAccount();
    a.lock("manual");
    expect(JSON.parse(local.getItem(SESSION_KEY)!)).toMatchObject({ locked: true, lockReason: "manual" });
    expect(await a.unlockWithPassword("wrong password")).toEqual({ ok: false, error: "That password doesn’t match." });
    expect(await a.unlockWithPassword(PASSWORD)).toEqual({ ok: true });
    expect(a.session.value!.locked).toBe(false);
    await withMfa(a);
    a.lock("manual");
    const step = await a.unlockWithPassword(PASSWORD);
    expect(step).toMatchObject({ ok: "code", pending: { purpose: "unlock" } });
    expect(a.session.value!.locked).toBe(true);
    expect(await a.finishStep((step as { pending: PendingStep }).pending, await codeFor(a), false)).toEqual({ ok: true });
    expect(a.session.value!.locked).toBe(false);
  });

  test("a remembered session older than 30 days is signed out by the tick", async () => {
    const a = await withAccount();
    a.setLockAfter(0);
    await clock.advance(30 * 24 * 60 * MIN + 1);
    a.tick();
    expect(a.session.value).toBeNull();
  });

  test("recent authentication lasts five minutes of an unlocked session", async () => {
    const a = await withAccount();
    expect(a.recentlyAuthenticated()).toBe(true);
    await clock.advance(5 * MIN + 1);
    expect(a.recentlyAuthenticated()).toBe(false);
    expect(await a.confirm("password", PASSWORD)).toEqual({ ok: true });
    expect(a.recentlyAuthenticated()).toBe(true);
    a.lock("manual");
    expect(a.recentlyAuthenticated()).toBe(false);
  });
});

describe("other tabs", () => {
  test.each<[string, (s: Record<string, unknown>) => string | null, "out" | "locked" | "open"]>([
    ["signed out elsewhere", () => null, "out"],
    ["unparsable", () => "{", "out"],
    ["another e-mail", (s) => JSON.stringify({ ...s, email: "bob@example.com" }), "out"],
    ["locked elsewhere", (s) => JSON.stringify({ ...s, locked: true, lockReason: "manual" }), "locked"],
    ["activity elsewhere", (s) => JSON.stringify({ ...s, lastActive: 1_765_000_000_000 + 5 * MIN }), "open"],
  ])("%s", async (_name, change, state) => {
    const a = await withAccount();
    const s = JSON.parse(local.getItem(SESSION_KEY)!);
    a.followOtherTab(change(s));
    const now = a.session.value;
    expect(now === null ? "out" : now.locked ? "locked" : "open").toBe(state);
  });

  test("an unlock elsewhere unlocks this tab; activity taken over postpones the idle lock", async () => {
    const a = await withAccount();
    const s = JSON.parse(local.getItem(SESSION_KEY)!);
    a.lock("idle");
    a.followOtherTab(JSON.stringify({ ...s, locked: false, lastActive: clock.now() }));
    expect(a.session.value!.locked).toBe(false);
    await clock.advance(10 * MIN);
    a.followOtherTab(JSON.stringify({ ...s, lastActive: clock.now() }));
    await clock.advance(10 * MIN);
    a.tick();
    expect(a.session.value!.locked).toBe(false);
  });

  test("before writing activity, a lock made elsewhere wins", async () => {
    const a = await withAccount();
    const s = JSON.parse(local.getItem(SESSION_KEY)!);
    local.setItem(SESSION_KEY, JSON.stringify({ ...s, locked: true, lockReason: "manual" }));
    await clock.advance(MIN);
    a.activity();
    expect(a.session.value!.locked).toBe(true);
    expect(JSON.parse(local.getItem(SESSION_KEY)!).locked).toBe(true);
  });
});

describe("deleting an account", () => {
  test("removes its record, trust, counters and session, and reports workspaces no one else lists", async () => {
    const other = await withAccount();
    other.signOut();
    expect((await other.createAccount({ email: "bob@example.com", name: "Bob", password: PASSWORD, remember: true })).ok).toBe(true);
    other.addWorkspace("ws_shared_1", { workspaceName: "Shared" });
    other.signOut();
    const a = service();
    await a.signIn("bob@example.com", "wrong password", true);
    expect(await a.signIn(EMAIL, PASSWORD, true)).toEqual({ ok: true });
    a.addWorkspace("ws_shared_1");
    a.addWorkspace("ws_ann_2", { workspaceName: "Ann's" });
    await a.signIn(EMAIL, "wrong password", true);
    expect(a.deleteAccount()).toEqual(["ws_ann_2"]);
    expect(Object.keys(a.accounts())).toEqual(["bob@example.com"]);
    expect(Object.keys(JSON.parse(local.getItem(FAILS_KEY)!))).toEqual(["bob@example.com"]);
    expect(local.getItem(SESSION_KEY)).toBeNull();
    expect(a.session.value).toBeNull();
  });
});
