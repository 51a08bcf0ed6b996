import { signal } from "@preact/signals";
import type { InjectedHost } from "../bridge/contract.ts";
import { t } from "../i18n/i18n.ts";
import type { Clock, TimerId } from "../lib/clock.ts";
import { AuthenticatorKeyError, isSealed, openKey, sealKey, UNREADABLE_KEY_MESSAGE } from "../store/seal.ts";
import { backupSet, findBackupCode, newBackupCodes } from "./backup-codes.ts";
import { AccountError, BAD_KEY_MESSAGE } from "./crypto.ts";
import { hashPassword, isLegacy, verifyPassword, PASSWORD_ITERATIONS } from "./password.ts";
import {
  accountKey, readAccounts, readFails, readTrusted, SESSION_KEY, writeAccounts, writeFails, writeTrusted,
  type Account, type AccountMap, type MfaRecord,
} from "./records.ts";
import { displayName, idleLimitMin, isIdle, parseStoredSession, rememberedTooLong, type Session } from "./session.ts";
import { codeCounterKey, countFailure, tooManyTriesText, waitLeft, type TryKind } from "./throttle.ts";
import { matchingStep, newAuthenticatorKey, timeStep } from "./totp.ts";

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;
export const PENDING_LIMIT_MS = 10 * 60_000;
export const TRUST_MS = 30 * 24 * 60 * 60_000;
export const RECENT_AUTH_MS = 300_000;
const TICK_MS = 5_000;
const ACTIVITY_WRITE_MS = 60_000;

export interface AccountEnv {
  local: Storage | null;
  session: Storage | null;
  clock: Clock;
  host: InjectedHost | null;
  /** Password hashing strength for new records; lowered only by tests. */
  iterations?: number;
}

/** A password accepted, waiting for the two-step code. */
export interface PendingStep {
  email: string;
  at: number;
  purpose: "signin" | "unlock";
  remember: boolean;
}

export type Outcome = { ok: true } | { ok: false; error: string };
export type SignInOutcome = Outcome | { ok: "code"; pending: PendingStep };

const fail = (error: string): Outcome => ({ ok: false, error });
const OK: Outcome = { ok: true };

/**
 * Local accounts on this computer: the stored maps, signing in with the
 * throttle and two-step codes, the session with its idle lock, and the
 * following of other tabs. It is a gate for whoever uses this browser
 * profile, not a boundary: everything it reads lives in editable storage.
 */
export class Accounts {
  readonly session = signal<Session | null>(null);
  readonly account = signal<Account | null>(null);
  /** The demo session of the embedded preview: no storage, no lock, no expiry. */
  demo = false;

  private lastAuthAt = 0;
  /** Whether the last write of the account map reached storage. */
  private saved = true;
  private lastActivity = 0;
  private lastWrittenActive = 0;
  private tickTimer: TimerId | null = null;
  private readonly iterations: number;

  constructor(private readonly env: AccountEnv) {
    this.iterations = env.iterations ?? PASSWORD_ITERATIONS;
  }

  private now(): number {
    return this.env.clock.now();
  }

  // ---- Maps --------------------------------------------------------------------

  accounts(): AccountMap {
    return readAccounts(this.env.local);
  }

  find(email: string): Account | null {
    const map = this.accounts();
    const key = accountKey(email);
    return Object.prototype.hasOwnProperty.call(map, key) ? map[key]! : null;
  }

  /** Changes one account record and writes the map; keeps the signal current. */
  private update(email: string, change: (a: Account) => Account | null): Account | null {
    const map = this.accounts();
    const key = accountKey(email);
    const before = Object.prototype.hasOwnProperty.call(map, key) ? map[key]! : null;
    if (!before) return null;
    const after = change(before);
    if (after) map[key] = after;
    else delete map[key];
    this.saved = writeAccounts(this.env.local, map);
    if (this.session.value && accountKey(this.session.value.email) === key) this.account.value = after;
    return after;
  }

  // ---- Throttle ----------------------------------------------------------------

  private waitText(counterKey: string): string | null {
    const left = waitLeft(readFails(this.env.local), counterKey, this.now());
    return left > 0 ? tooManyTriesText(left) : null;
  }

  private failed(counterKey: string, kind: TryKind, message: string): Outcome {
    const map = readFails(this.env.local);
    const now = this.now();
    const counter = countFailure(map, counterKey, kind, now);
    writeFails(this.env.local, map);
    return fail(counter.until > now ? tooManyTriesText(counter.until - now) : message);
  }

  private cleared(counterKey: string): void {
    const map = readFails(this.env.local);
    if (!(counterKey in map)) return;
    delete map[counterKey];
    writeFails(this.env.local, map);
  }

  // ---- Checks ------------------------------------------------------------------

  /** Throttled password check; on success upgrades an older record and seals a plain key. */
  async checkPassword(email: string, password: string, wrong: string): Promise<Outcome> {
    const key = accountKey(email);
    const waiting = this.waitText(key);
    if (waiting) return fail(waiting);
    const account = this.find(email);
    if (!account) return fail(t("We couldn’t find an account with that email."));
    if (!(await verifyPassword(password, account.password))) return this.failed(key, "password", wrong);
    this.cleared(key);
    this.lastAuthAt = this.now();
    if (isLegacy(account.password)) void this.rehash(email, account.password, password);
    void this.sealPlainKey(email);
    return OK;
  }

  private async rehash(email: string, old: unknown, password: string): Promise<void> {
    try {
      const record = await hashPassword(password, this.iterations);
      // Only replaces the record that was checked, never a password changed meanwhile.
      this.update(email, (a) => (a.password === old || JSON.stringify(a.password) === JSON.stringify(old) ? { ...a, password: record } : a));
    } catch {
      // The older record keeps working; the upgrade is tried at the next sign-in.
    }
  }

  private async sealPlainKey(email: string): Promise<void> {
    const secret = this.find(email)?.mfa?.secret;
    if (!secret || isSealed(secret)) return;
    const stored = await sealKey(this.env.host, secret, this.env.clock);
    if (stored === secret) return;
    this.update(email, (a) => (a.mfa && a.mfa.secret === secret ? { ...a, mfa: { ...a.mfa, secret: stored } } : a));
  }

  /**
   * Throttled two-step check: a 6-digit code of the steps around now, or
   * (when allowed) an unused backup code.
   */
  async checkCode(email: string, input: string, allowBackup: boolean): Promise<Outcome> {
    const counter = codeCounterKey(accountKey(email));
    const waiting = this.waitText(counter);
    if (waiting) return fail(waiting);
    const account = this.find(email);
    const mfa = account?.mfa;
    if (!account || !mfa) return fail(t("We couldn’t find an account with that email."));
    const compact = input.replace(/\s/g, "");
    const now = this.now();
    if (/^\d{6}$/.test(compact)) {
      let secret: string;
      try {
        secret = await openKey(this.env.host, mfa.secret, this.env.clock);
      } catch (error) {
        if (error instanceof AuthenticatorKeyError) return fail(t(UNREADABLE_KEY_MESSAGE));
        throw error;
      }
      let step: number | null;
      try {
        step = await matchingStep(secret, compact, now);
      } catch (error) {
        if (error instanceof AccountError) return fail(t(BAD_KEY_MESSAGE));
        throw error;
      }
      if (step !== null) {
        if (step <= mfa.lastStep) return this.failed(counter, "code", t("That code was already used. Wait for the next one."));
        this.update(email, (a) => (a.mfa ? { ...a, mfa: { ...a.mfa, lastStep: step, lastUsedAt: now } } : a));
        return this.codeAccepted(email, counter);
      }
    }
    if (allowBackup) {
      const index = await findBackupCode(input, mfa.backupSalt, mfa.backupCodes);
      if (index >= 0) {
        this.update(email, (a) =>
          a.mfa ? { ...a, mfa: { ...a.mfa, backupCodes: a.mfa.backupCodes.map((c, i) => (i === index ? { ...c, used: true } : c)) } } : a,
        );
        return this.codeAccepted(email, counter);
      }
    }
    const digitsOnly = /^[\d\s]*$/.test(input);
    if (allowBackup && !digitsOnly) return this.failed(counter, "code", t("That backup code isn’t valid or was already used."));
    return this.failed(counter, "code", t("That code didn’t work. Codes change every 30 seconds — try the newest one."));
  }

  private codeAccepted(email: string, counter: string): Outcome {
    this.cleared(counter);
    this.lastAuthAt = this.now();
    void this.sealPlainKey(email);
    return OK;
  }

  isTrusted(email: string): boolean {
    return (readTrusted(this.env.local)[accountKey(email)] ?? 0) > this.now();
  }

  private trust(email: string): void {
    const map = readTrusted(this.env.local);
    map[accountKey(email)] = this.now() + TRUST_MS;
    writeTrusted(this.env.local, map);
  }

  /** A password or code check made within the last five minutes of an unlocked session. */
  recentlyAuthenticated(): boolean {
    const s = this.session.value;
    return !!s && !s.locked && this.now() - this.lastAuthAt <= RECENT_AUTH_MS;
  }

  // ---- Signing in ----------------------------------------------------------------

  /** The first step: a valid e-mail leads to the password step when known, else to account creation. */
  emailStep(email: string): { ok: false; error: string } | { ok: true; known: boolean } {
    if (!EMAIL_PATTERN.test(email.trim())) return { ok: false, error: t("Enter a valid email address.") };
    return { ok: true, known: this.find(email) !== null };
  }

  async signIn(email: string, password: string, remember: boolean): Promise<SignInOutcome> {
    if (!EMAIL_PATTERN.test(email.trim())) return fail(t("Enter a valid email address."));
    if (password.length < 6) return fail(t("Passwords are at least 6 characters."));
    if (!this.find(email)) return fail(t("We couldn’t find an account with that email."));
    const checked = await this.checkPassword(email, password, t("That email and password don’t match."));
    if (!checked.ok) return checked;
    const account = this.find(email)!;
    if (account.mfa && !this.isTrusted(email)) {
      return { ok: "code", pending: { email: account.email, at: this.now(), purpose: "signin", remember } };
    }
    this.startSession(account, remember);
    return OK;
  }

  /** The code step of a sign-in or an unlock. */
  async finishStep(pending: PendingStep, code: string, trustThisComputer: boolean, allowBackup = true): Promise<Outcome> {
    if (this.now() - pending.at > PENDING_LIMIT_MS) return fail(t("This step took too long. Enter your password again."));
    const checked = await this.checkCode(pending.email, code, allowBackup);
    if (!checked.ok) return checked;
    if (trustThisComputer) this.trust(pending.email);
    const account = this.find(pending.email);
    if (!account) return fail(t("We couldn’t find an account with that email."));
    if (pending.purpose === "signin") this.startSession(account, pending.remember);
    else this.setUnlocked();
    return OK;
  }

  async createAccount(input: { email: string; name: string; password: string; remember: boolean }): Promise<Outcome> {
    const email = input.email.trim();
    const name = input.name.trim();
    if (!EMAIL_PATTERN.test(email)) return fail(t("Enter a valid email address."));
    if (!name) return fail(t("Tell us your name."));
    if (input.password.length < 8) return fail(t("Use at least 8 characters for your password."));
    if (this.find(email)) return fail(t("An account with this email already exists. Sign in instead."));
    let password: unknown;
    try {
      password = await hashPassword(input.password, this.iterations);
    } catch (error) {
      if (error instanceof AccountError) return fail(t(error.message));
      throw error;
    }
    const account: Account = { email, name, createdAt: this.now(), password, workspaceIds: [], onboarded: false, profile: {} };
    const map = this.accounts();
    const key = accountKey(email);
    if (Object.prototype.hasOwnProperty.call(map, key)) return fail(t("An account with this email already exists. Sign in instead."));
    map[key] = account;
    // An account that is not stored would vanish at the next start, with the
    // work done in it; say so now instead.
    if (!writeAccounts(this.env.local, map)) return fail(t("Brindlemoor couldn’t save your account on this computer. Free some space and try again."));
    this.lastAuthAt = this.now();
    this.startSession(account, input.remember);
    return OK;
  }

  private startSession(account: Account, remember: boolean): void {
    const now = this.now();
    const s: Session = { email: account.email, name: displayName(account.email, account), remember, at: now, lastActive: now, locked: false };
    this.removeStoredSessions(null);
    this.write(s);
    this.lastActivity = now;
    this.lastWrittenActive = now;
    this.account.value = account;
    this.session.value = s;
  }

  // ---- The session in storage ------------------------------------------------------

  private store(s: Pick<Session, "remember">): Storage {
    const storage = s.remember ? this.env.local : this.env.session;
    return storage ?? nullStorage;
  }

  /** Removes stored sessions (of one e-mail, or all). */
  private removeStoredSessions(email: string | null): void {
    for (const storage of [this.env.local, this.env.session]) {
      try {
        const text = storage?.getItem(SESSION_KEY);
        if (text === null || text === undefined) continue;
        if (email !== null) {
          let stored: unknown = null;
          try {
            stored = JSON.parse(text);
          } catch {
            // An unreadable session belongs to nobody in particular; it goes too.
          }
          const e = (stored as { email?: unknown } | null)?.email;
          if (typeof e === "string" && accountKey(e) !== accountKey(email)) continue;
        }
        storage!.removeItem(SESSION_KEY);
      } catch {
        // Blocked storage holds no session to remove.
      }
    }
  }

  private readStored(storage: Storage | null): string | null {
    try {
      return storage?.getItem(SESSION_KEY) ?? null;
    } catch {
      return null;
    }
  }

  private write(s: Session): void {
    try {
      this.store(s).setItem(SESSION_KEY, JSON.stringify(s));
    } catch {
      // The session goes on in memory.
    }
  }

  /** Reads the stored session at start-up. */
  load(): void {
    const now = this.now();
    for (const storage of [this.env.session, this.env.local]) {
      const text = this.readStored(storage);
      if (text === null) continue;
      const { session, drop } = parseStoredSession(text, (email) => this.find(email), now);
      if (drop) {
        try {
          storage!.removeItem(SESSION_KEY);
        } catch {
          // Nothing more can be done with storage that refuses removal.
        }
        continue;
      }
      if (!session) continue;
      this.lastActivity = session.locked ? now : session.lastActive;
      this.lastWrittenActive = session.lastActive;
      this.account.value = this.find(session.email);
      this.session.value = session;
      if (session.locked) this.write(session);
      return;
    }
  }

  startDemo(): void {
    this.demo = true;
    const now = this.now();
    this.session.value = { email: "demo@brindlemoor.app", name: "Brindlemoor User", remember: false, at: now, lastActive: now, locked: false };
    this.account.value = null;
  }

  signOut(): void {
    if (this.demo) return;
    this.removeStoredSessions(null);
    this.session.value = null;
    this.account.value = null;
    this.lastAuthAt = 0;
  }

  lock(reason: "idle" | "manual"): void {
    const s = this.session.value;
    if (!s || s.locked || this.demo) return;
    const next: Session = { ...s, locked: true, lockReason: reason, lastActive: this.lastActivity };
    this.write(next);
    this.session.value = next;
    this.lastAuthAt = 0;
  }

  /** The lock screen's password: unlocks, or opens the code step when two-step verification asks for it. */
  async unlockWithPassword(password: string): Promise<SignInOutcome> {
    const s = this.session.value;
    if (!s) return fail(t("We couldn’t find an account with that email."));
    const checked = await this.checkPassword(s.email, password, t("That password doesn’t match."));
    if (!checked.ok) return checked;
    const account = this.find(s.email);
    if (account?.mfa && !this.isTrusted(s.email)) {
      return { ok: "code", pending: { email: s.email, at: this.now(), purpose: "unlock", remember: s.remember } };
    }
    this.setUnlocked();
    return OK;
  }

  private setUnlocked(): void {
    const s = this.session.value;
    if (!s) return;
    const now = this.now();
    const next: Session = { ...s, locked: false, lastActive: now };
    delete next.lockReason;
    this.lastActivity = now;
    this.lastWrittenActive = now;
    this.write(next);
    this.session.value = next;
  }

  // ---- Activity, the tick and other tabs ---------------------------------------------

  idleLimitMin(): number {
    return idleLimitMin(this.account.value);
  }

  /** A pointer, key, wheel or touch event. */
  activity(): void {
    const s = this.session.value;
    if (!s || s.locked || this.demo) return;
    const now = this.now();
    if (isIdle(this.idleLimitMin(), this.lastActivity, now)) {
      this.lock("idle");
      return;
    }
    this.lastActivity = now;
    if (now - this.lastWrittenActive >= ACTIVITY_WRITE_MS) this.writeActivity();
  }

  private writeActivity(): void {
    const s = this.session.value;
    if (!s) return;
    if (s.remember && this.givesWay(s)) return;
    this.lastWrittenActive = this.lastActivity;
    const next = { ...s, lastActive: this.lastActivity };
    this.write(next);
    this.session.value = next;
  }

  /** Before writing, a sign-out or lock made in another tab wins. True when it did. */
  private givesWay(s: Session): boolean {
    const text = this.readStored(this.env.local);
    let stored: Partial<Session> | null = null;
    try {
      stored = text === null ? null : (JSON.parse(text) as Partial<Session>);
    } catch {
      stored = null;
    }
    if (!stored || typeof stored.email !== "string" || accountKey(stored.email) !== accountKey(s.email)) {
      this.signOut();
      return true;
    }
    if (stored.locked === true) {
      this.lastAuthAt = 0;
      this.session.value = { ...s, locked: true, lockReason: stored.lockReason === "manual" ? "manual" : "idle" };
      return true;
    }
    return false;
  }

  /** The 5-second check, also run when the page shows or gets focus. */
  tick(): void {
    const s = this.session.value;
    if (!s || this.demo) return;
    const now = this.now();
    if (rememberedTooLong(s, now)) {
      this.signOut();
      return;
    }
    if (!s.locked && isIdle(this.idleLimitMin(), this.lastActivity, now)) this.lock("idle");
  }

  /** Another tab changed the stored session (remembered sessions only). */
  followOtherTab(newValue: string | null): void {
    const s = this.session.value;
    if (!s || !s.remember || this.demo) return;
    let stored: Partial<Session> | null = null;
    try {
      stored = newValue === null ? null : (JSON.parse(newValue) as Partial<Session>);
    } catch {
      stored = null;
    }
    if (!stored || typeof stored.email !== "string" || accountKey(stored.email) !== accountKey(s.email)) {
      this.signOut();
      return;
    }
    const lastActive = typeof stored.lastActive === "number" ? stored.lastActive : s.lastActive;
    if (stored.locked === true && !s.locked) {
      this.lastAuthAt = 0;
      this.session.value = { ...s, locked: true, lockReason: stored.lockReason === "manual" ? "manual" : "idle", lastActive };
    } else if (stored.locked !== true && s.locked) {
      const next: Session = { ...s, locked: false, lastActive };
      delete next.lockReason;
      this.lastActivity = Math.max(this.lastActivity, lastActive);
      this.session.value = next;
    } else {
      this.lastActivity = Math.max(this.lastActivity, lastActive);
      this.lastWrittenActive = Math.max(this.lastWrittenActive, lastActive);
      this.session.value = { ...s, lastActive };
    }
  }

  /** Starts the tick and the activity, visibility, focus and storage listeners. Returns a stop function. */
  watch(win: Window): () => void {
    if (this.demo) return () => {};
    const onActivity = () => this.activity();
    const onVisible = () => {
      if (win.document.visibilityState === "visible") this.tick();
    };
    const onFocus = () => this.tick();
    const onStorage = (e: StorageEvent) => {
      if (e.key === SESSION_KEY && e.storageArea === this.env.local) this.followOtherTab(e.newValue);
      else if (e.key === null && e.storageArea === this.env.local) this.followOtherTab(null);
    };
    // Keys are held back from the application while locked; key-up inside
    // the lock screen passes so its own form behaves. No preventDefault: the
    // lock form still takes typing.
    const onKey = (e: KeyboardEvent) => {
      if (!this.session.value?.locked) return;
      const inLock = e.target instanceof Element && e.target.closest(".lock-screen") !== null;
      if (e.type === "keyup" && inLock) return;
      e.stopImmediatePropagation();
    };
    const activityEvents = ["pointerdown", "pointermove", "keydown", "wheel", "touchstart"];
    for (const type of activityEvents) win.addEventListener(type, onActivity, { passive: true, capture: true });
    for (const type of ["keydown", "keyup", "keypress"]) win.addEventListener(type, onKey as EventListener, true);
    win.document.addEventListener("visibilitychange", onVisible);
    win.addEventListener("focus", onFocus);
    win.addEventListener("storage", onStorage);
    const schedule = () => {
      this.tickTimer = this.env.clock.setTimeout(() => {
        this.tick();
        schedule();
      }, TICK_MS);
    };
    schedule();
    return () => {
      for (const type of activityEvents) win.removeEventListener(type, onActivity, { capture: true });
      for (const type of ["keydown", "keyup", "keypress"]) win.removeEventListener(type, onKey as EventListener, true);
      win.document.removeEventListener("visibilitychange", onVisible);
      win.removeEventListener("focus", onFocus);
      win.removeEventListener("storage", onStorage);
      if (this.tickTimer !== null) this.env.clock.clearTimeout(this.tickTimer);
    };
  }

  // ---- The signed-in account's settings ----------------------------------------------

  private email(): string {
    const s = this.session.value;
    if (!s) throw new Error("no session");
    return s.email;
  }

  /** Records a new workspace of the signed-in account and, with onboarding answers, finishes onboarding. */
  addWorkspace(id: string, profile?: Record<string, unknown>): void {
    if (this.demo || !this.session.value) return;
    this.update(this.email(), (a) => ({
      ...a,
      workspaceIds: a.workspaceIds.includes(id) ? a.workspaceIds : [...a.workspaceIds, id],
      ...(profile ? { profile: { ...a.profile, ...profile }, onboarded: true } : {}),
    }));
  }

  forgetWorkspace(id: string): void {
    if (this.demo || !this.session.value) return;
    this.update(this.email(), (a) => ({ ...a, workspaceIds: a.workspaceIds.filter((x) => x !== id) }));
  }

  async changePassword(current: string, next: string): Promise<Outcome> {
    const email = this.email();
    if (next.length < 8) return fail(t("Use at least 8 characters for your password."));
    const checked = await this.checkPassword(email, current, t("That password doesn’t match."));
    if (!checked.ok) return checked;
    let record: unknown;
    try {
      record = await hashPassword(next, this.iterations);
    } catch (error) {
      if (error instanceof AccountError) return fail(t(error.message));
      throw error;
    }
    this.update(email, (a) => ({ ...a, password: record }));
    return this.saved ? OK : fail(t("Brindlemoor couldn’t save your account on this computer. Free some space and try again."));
  }

  /** Confirms the user for a sensitive setting: a password, or a code without backup codes. */
  async confirm(kind: "password" | "code", value: string): Promise<Outcome> {
    const email = this.email();
    if (kind === "password") return this.checkPassword(email, value, t("That password doesn’t match."));
    return this.checkCode(email, value, false);
  }

  setLockAfter(minutes: number): void {
    this.update(this.email(), (a) => ({ ...a, lockAfterMin: minutes }));
  }

  /** A fresh authenticator key for the setup screen. */
  newMfaKey(): string {
    return newAuthenticatorKey();
  }

  /** Turns two-step verification on once the app shows the right code; returns the backup codes to show once. */
  async enableMfa(key: string, code: string): Promise<{ ok: true; codes: string[] } | { ok: false; error: string }> {
    const email = this.email();
    const now = this.now();
    let step: number | null;
    try {
      step = /^\d{6}$/.test(code.replace(/\s/g, "")) ? await matchingStep(key, code.replace(/\s/g, ""), now) : null;
    } catch (error) {
      if (error instanceof AccountError) return { ok: false, error: t(error.message) };
      throw error;
    }
    if (step === null) return { ok: false, error: t("That code doesn’t match. Check the time on your phone and try the newest code.") };
    try {
      const codes = newBackupCodes();
      const set = await backupSet(codes);
      const secret = await sealKey(this.env.host, key, this.env.clock);
      const mfa: MfaRecord = { secret, enabledAt: now, lastUsedAt: now, lastStep: step, ...set, backupCreatedAt: now };
      this.update(email, (a) => ({ ...a, mfa }));
      if (!this.saved) return { ok: false, error: t("Brindlemoor couldn’t save your account on this computer. Free some space and try again.") };
      this.lastAuthAt = now;
      return { ok: true, codes };
    } catch (error) {
      if (error instanceof AccountError) return { ok: false, error: t(error.message) };
      throw error;
    }
  }

  disableMfa(): void {
    const email = this.email();
    this.update(email, (a) => {
      const next = { ...a };
      delete next.mfa;
      return next;
    });
    const trusted = readTrusted(this.env.local);
    delete trusted[accountKey(email)];
    writeTrusted(this.env.local, trusted);
  }

  async regenerateBackupCodes(): Promise<{ ok: true; codes: string[] } | { ok: false; error: string }> {
    try {
      const codes = newBackupCodes();
      const set = await backupSet(codes);
      this.update(this.email(), (a) => (a.mfa ? { ...a, mfa: { ...a.mfa, ...set, backupCreatedAt: this.now() } } : a));
      if (!this.saved) return { ok: false, error: t("Brindlemoor couldn’t save your account on this computer. Free some space and try again.") };
      return { ok: true, codes };
    } catch (error) {
      if (error instanceof AccountError) return { ok: false, error: t(error.message) };
      throw error;
    }
  }

  /**
   * Deletes the signed-in account and ends its session. Returns the ids of
   * its workspaces that no other account lists.
   */
  deleteAccount(): string[] {
    const email = this.email();
    const key = accountKey(email);
    const map = this.accounts();
    const own = map[key]?.workspaceIds ?? [];
    delete map[key];
    writeAccounts(this.env.local, map);
    const listed = new Set(Object.values(map).flatMap((a) => a.workspaceIds));
    const trusted = readTrusted(this.env.local);
    delete trusted[key];
    writeTrusted(this.env.local, trusted);
    const fails = readFails(this.env.local);
    delete fails[key];
    delete fails[codeCounterKey(key)];
    writeFails(this.env.local, fails);
    this.removeStoredSessions(email);
    this.session.value = null;
    this.account.value = null;
    this.lastAuthAt = 0;
    return own.filter((id) => !listed.has(id));
  }

  /** The time step now, for tests and the setup screen. */
  currentStep(): number {
    return timeStep(this.now());
  }
}

const nullStorage: Storage = {
  length: 0,
  clear: () => {},
  getItem: () => null,
  key: () => null,
  removeItem: () => {},
  setItem: () => {},
};
