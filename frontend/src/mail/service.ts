// The mailbox as the pages use it: the connected account, the folder lists
// held in memory, the user's preferences, and the timers that keep them
// fresh. Every engine call goes through here; the pages only read the
// signals and call the operations (see changes.ts, bodies.ts, send.ts and
// scheduled.ts for the rest).

import { signal, type ReadonlySignal, type Signal } from "@preact/signals";
import type { InjectedHost, MailConfig, MailServer, MailStatus } from "../bridge/contract.ts";
import type { ToastOptions } from "../shell/app-context.ts";
import { t } from "../i18n/i18n.ts";
import type { Clock, TimerId } from "../lib/clock.ts";
import type { WorkspaceDoc } from "../store/document.ts";
import { localSentToday, sentToday } from "./daily.ts";
import { mailErrorText } from "./errors.ts";
import { businessHostIndex, mapListedMessage, type CachedBody } from "./listing.ts";
import { loadMailbox, sampleMailbox, saveMailbox, type MailboxState } from "./mailbox.ts";
import { loadMailPrefs, saveMailPrefs, type MailPrefs, type PrefsOwner } from "./prefs.ts";
import { providerPreset } from "./providers.ts";
import { MAIL_ROLES, type MailMessage, type MailRole } from "./records.ts";
import { workspaceMessages } from "./workspace-mail.ts";

/** The folder lists' size, as the engine is asked for them. */
export const LIST_SIZE = 100;
export const START_DELAY_MS = 1_500;
export const DUE_EVERY_MS = 30_000;
export const INBOX_EVERY_MS = 120_000;
/** A moved or sent message shows in its new folder after the server has filed it. */
export const REFRESH_AFTER_MS = 1_500;

export interface WorkspaceLike {
  readonly current: ReadonlySignal<{ id: string; doc: WorkspaceDoc }>;
  change(update: (doc: WorkspaceDoc) => WorkspaceDoc): void;
  /** Writes the workspace now; resolves when it is saved (or the save failed). */
  flush?(): Promise<unknown>;
}

export interface MailOwner extends PrefsOwner {
  memberEmail: string;
  /** In the demonstration workspace, its members' addresses are demonstration addresses. */
  demoWorkspace: boolean;
  memberEmails: readonly string[];
}

export interface MailEnv {
  host: InjectedHost | null;
  /** The desktop bridge reports a desktop host. */
  desktop: boolean;
  clock: Clock;
  storage: Storage | null;
  store: WorkspaceLike;
  owner(): MailOwner;
  notify(text: string, options?: ToastOptions): void;
  /** Whether the page is showing (the inbox is not refreshed behind a hidden window). */
  visible(): boolean;
  /** Offers bytes as a download under a name. */
  saveFile(blob: Blob, name: string): void;
}

export interface ConnectForm {
  provider: string;
  email: string;
  name: string;
  username?: string;
  password: string;
  imap?: MailServer;
  smtp?: MailServer;
}

export type FolderLists = Readonly<Partial<Record<MailRole, readonly MailMessage[]>>>;

export class MailService {
  readonly mailbox = signal<MailboxState>(sampleMailbox(false));
  readonly lists = signal<FolderLists>({});
  readonly prefs: Signal<MailPrefs>;
  /** Bodies opened this session, by message id. */
  readonly bodies = new Map<string, CachedBody & { html: string }>();
  private running: { role: MailRole; work: Promise<readonly MailMessage[]> } | null = null;
  private timers = new Set<TimerId>();
  /** Sends run one after another, in call order. */
  sendChain: Promise<unknown> = Promise.resolve();
  /** Scheduled records being sent now: a second tick must not send them again. */
  readonly inFlight = new Set<string>();

  constructor(readonly env: MailEnv) {
    this.mailbox.value = loadMailbox(env.storage, env.desktop);
    this.prefs = signal<MailPrefs>(loadMailPrefs(env.storage, env.owner()));
  }

  get connected(): boolean {
    return this.mailbox.value.connected;
  }

  doc(): WorkspaceDoc {
    return this.env.store.current.value.doc;
  }

  workspaceId(): string {
    return this.env.store.current.value.id;
  }

  /** A bound mail method, or undefined without the host or the binding. */
  method<K extends keyof InjectedHost>(name: K): NonNullable<InjectedHost[K]> | undefined {
    const fn = this.env.host?.[name];
    return typeof fn === "function" ? (fn.bind(this.env.host) as NonNullable<InjectedHost[K]>) : undefined;
  }

  setMailbox(patch: Partial<MailboxState>): void {
    this.mailbox.value = { ...this.mailbox.value, ...patch };
    saveMailbox(this.env.storage, this.mailbox.value);
  }

  setPrefs(patch: Partial<MailPrefs>): void {
    this.prefs.value = { ...this.prefs.value, ...patch };
    saveMailPrefs(this.env.storage, this.prefs.value);
  }

  /** Reads the preferences again for the current member (after a workspace or member change). */
  reloadPrefs(): void {
    this.prefs.value = loadMailPrefs(this.env.storage, this.env.owner());
  }

  setList(role: MailRole, list: readonly MailMessage[]): void {
    this.lists.value = { ...this.lists.value, [role]: list };
  }

  /** Today's recipients: the sent list and the workspace's own records, or our counter when larger. */
  sentTodayCount(now = this.env.clock.now()): number {
    const messages = [...(this.lists.value.sent ?? []), ...workspaceMessages(this.doc())];
    return sentToday(messages, localSentToday(this.env.storage, this.mailbox.value.email, now), now);
  }

  // ---- Account ----------------------------------------------------------------------

  async connect(form: ConnectForm): Promise<void> {
    const connect = this.method("MailConnect");
    if (!this.env.desktop || !connect) throw new Error(t("Connecting a mailbox needs the Brindlemoor Windows app."));
    const preset = providerPreset(form.provider);
    const email = form.email.trim();
    const config: MailConfig = {
      email,
      name: form.name.trim(),
      username: form.username?.trim() || email,
      provider: preset.id,
      imap: form.imap ?? preset.imap,
      smtp: form.smtp ?? preset.smtp,
    };
    let status: MailStatus;
    try {
      status = await connect(config, form.password);
    } catch (error) {
      throw new Error(mailErrorText(error));
    }
    if (!status?.connected) throw new Error(status?.error ? mailErrorText(status.error) : t("The mail server didn’t accept the connection."));
    this.lists.value = {};
    this.bodies.clear();
    this.setMailbox({ connected: true, email, name: config.name, provider: preset.id, status: "connected", error: "" });
    if (!this.prefs.value.senderName.trim()) this.setPrefs({ senderName: config.name });
    this.sync("inbox").catch(() => {});
  }

  async disconnect(): Promise<void> {
    let failure: string | null = null;
    try {
      await this.method("MailDisconnect")?.();
    } catch (error) {
      failure = mailErrorText(error);
    }
    this.lists.value = {};
    this.bodies.clear();
    this.setMailbox({ ...sampleMailbox(this.env.desktop) });
    if (failure) throw new Error(failure);
  }

  async refreshStatus(): Promise<void> {
    const status = this.method("MailStatus");
    if (!status) return;
    try {
      const s = await status();
      if (s?.connected && s.config) {
        const { email, name, provider } = s.config;
        this.setMailbox({ connected: true, email, name, provider, status: this.mailbox.value.status === "sample" ? "connected" : this.mailbox.value.status });
      } else if (this.mailbox.value.connected) {
        this.lists.value = {};
        this.setMailbox({ ...sampleMailbox(this.env.desktop) });
      }
    } catch {
      // The next tick asks again.
    }
  }

  // ---- Folder lists -----------------------------------------------------------------

  /**
   * Refreshes one folder. One refresh runs at a time: a call for the folder
   * being refreshed gets that refresh; another folder waits its turn.
   */
  sync(role: MailRole | "scheduled"): Promise<readonly MailMessage[]> {
    if (role === "scheduled" || !this.connected || !this.method("MailList")) return Promise.resolve(this.lists.value[role as MailRole] ?? []);
    const running = this.running;
    if (running?.role === role) return running.work;
    const work = (running ? running.work.catch(() => {}) : Promise.resolve()).then(() => this.list(role));
    const entry = { role, work };
    this.running = entry;
    const clear = () => {
      if (this.running === entry) this.running = null;
    };
    work.then(clear, clear);
    return work;
  }

  private async list(role: MailRole): Promise<readonly MailMessage[]> {
    const list = this.method("MailList");
    if (!list || !this.connected) return this.lists.value[role] ?? [];
    this.setMailbox({ status: "syncing" });
    try {
      const result = await list(role, LIST_SIZE);
      const hosts = businessHostIndex(Object.values(this.doc().businesses));
      const mapped = (result?.messages ?? []).map((h) => mapListedMessage(h, role, hosts, this.bodies.get(`${role}:${h.uid}`)));
      this.setList(role, mapped);
      this.setMailbox({ status: "connected", error: "", lastSync: this.env.clock.now() });
      return mapped;
    } catch (error) {
      const text = mailErrorText(error);
      this.setMailbox({ status: "error", error: text });
      throw new Error(text);
    }
  }

  /** Refreshes a folder a moment later, when the server has filed what was just moved or sent there. */
  refreshSoon(role: MailRole, workspaceId?: string): void {
    this.later(REFRESH_AFTER_MS, () => {
      if (workspaceId !== undefined && workspaceId !== this.workspaceId()) return;
      this.sync(role).catch(() => {});
    });
  }

  // ---- Timers -----------------------------------------------------------------------

  later(ms: number, fn: () => void): void {
    const id = this.env.clock.setTimeout(() => {
      this.timers.delete(id);
      fn();
    }, ms);
    this.timers.add(id);
  }

  private every(ms: number, fn: () => void): void {
    this.later(ms, () => {
      fn();
      this.every(ms, fn);
    });
  }

  /** Starts the page's mail timers; `processDue` sends what is scheduled. */
  start(processDue: () => Promise<void>): void {
    const due = () => processDue().catch(() => {});
    this.later(START_DELAY_MS, () => {
      void (async () => {
        await due();
        await this.refreshStatus();
        if (this.connected) await this.sync("inbox").catch(() => {});
      })();
    });
    this.every(DUE_EVERY_MS, () => void due());
    this.every(INBOX_EVERY_MS, () => {
      if (this.connected && this.env.visible()) this.sync("inbox").catch(() => {});
    });
  }

  stop(): void {
    for (const id of this.timers) this.env.clock.clearTimeout(id);
    this.timers.clear();
  }

  /** Every message of a server folder held in memory. */
  serverMessages(): MailMessage[] {
    return MAIL_ROLES.flatMap((role) => [...(this.lists.value[role] ?? [])]);
  }
}
