/**
 * The contract between the interface and the desktop host.
 *
 * Decision, shared with the host's injected script: the host publishes ONE
 * page-global object, `window.brindlemoor`. On it:
 *
 *   - every exported host method under its own name, as an async function
 *     taking JSON arguments in parameter order and resolving with the JSON
 *     result (`window.brindlemoor.StoreOpen()`, `...StoreWrite(id, text)`);
 *     a failure rejects with the error text as a plain string;
 *   - `on(event, callback)`, which calls `callback(...values)` for every
 *     named event and returns a function that unsubscribes;
 *   - `runtime`, the window functions of the shell (see HostRuntime). The
 *     interface treats the page as running in the desktop window exactly when
 *     `window.brindlemoor.runtime.minimise` is a function.
 *
 * Window dragging: the shell moves the window from elements whose computed
 * custom property `--bm-drag` is "drag" (nearest ancestor wins; "no-drag"
 * stops it), and maximises on a double-click there.
 *
 * Each bound method is optional: the interface checks for the methods a
 * feature needs before offering it, so a host may ship them one by one.
 * These types are used by the interface and by the test fake of the host.
 */

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

// ---- Workspace store ----------------------------------------------------

export interface StoreEntry {
  id: string;
  bytes: number;
  savedAt: number;
}

export interface CloseNote {
  at: number;
  error: string;
}

export interface StoreInfo {
  dir: string;
  maxBytes: number;
  entries: StoreEntry[];
  encrypted: boolean;
  unsavedAtClose?: CloseNote;
}

export interface StoreReadResult {
  found: boolean;
  data: string;
  recovered?: boolean;
  bytes: number;
  savedAt: number;
}

export interface StoreWriteResult {
  bytes: number;
  savedAt: number;
}

export interface StoreArchiveRecord {
  name: string;
  id: string;
  tag: string;
  bytes: number;
  savedAt: number;
}

export interface StoreRemoved {
  id: string;
  found: boolean;
  moved: StoreArchiveRecord[];
  archiveDir: string;
}

// ---- Gateway ------------------------------------------------------------

export interface GatewayRequest {
  service: string;
  endpoint: number;
  path?: string;
  params?: Record<string, string>;
  body?: string;
}

export interface GatewayResponse {
  status: number;
  body: string;
  retryAfter: number;
  error?: string;
  host: string;
}

// ---- Records owned by the engines of later work items --------------------
// Their fields are fixed by those engines; until the interface reads them they
// travel as plain JSON objects.

export type SiteFacts = JsonObject;

// The website checker's records as the host sends them. Every text in them
// came from a website: read them as outside input. A field marked "absent
// when empty" is left out rather than sent as "".

/** A home page with the headers that reveal its technology. */
export interface SiteSource {
  url: string;
  finalUrl: string;
  ok: boolean;
  /** The failure word; absent when empty. */
  error?: string;
  status: number;
  https: boolean;
  /** Kept headers by the name the checker writes them under; the first value of each. */
  headers: Record<string, string>;
  cookies: string[];
  html: string;
  truncated: boolean;
  css: string[];
}

/** Another page of the same site. */
export interface SitePage {
  url: string;
  finalUrl: string;
  ok: boolean;
  error?: string;
  status: number;
  html: string;
  truncated: boolean;
}

export interface CertFacts {
  issuer: string;
  subject: string;
  names: string[];
  notBefore: number;
  notAfter: number;
  daysLeft: number;
  /** Why the certificate was refused; absent when it was accepted. */
  problem?: string;
  tlsVersion: string;
}

export interface SecurityFacts {
  hsts: boolean;
  hstsMaxAge: number;
  csp: boolean;
  frameOptions: boolean;
  noSniff: boolean;
  referrerPolicy: boolean;
  xRobotsTag: string;
  /** "https", "http", "elsewhere", "none", or "" when not probed. */
  httpRedirect: string;
}

export interface RobotsFacts {
  status: number;
  error?: string;
  found: boolean;
  blocksHome: boolean;
  sitemaps: string[];
}

export interface SitemapFacts {
  url: string;
  status: number;
  error?: string;
  found: boolean;
  index: boolean;
  urls: number;
  truncated: boolean;
}

/** The checker's thorough look at one site; `source.error` carries its failure word. */
export interface SiteAudit {
  checkedAt: number;
  source: SiteSource;
  responseMs: number;
  bytes: number;
  certValid: boolean;
  /** Absent when the page did not come over TLS. */
  cert?: CertFacts;
  security: SecurityFacts;
  robots: RobotsFacts;
  sitemap: SitemapFacts;
}

/** A mail server as the account stores it. */
export interface MailServer {
  host: string;
  port: number;
  /** "tls", "starttls" or "none" (this computer only). */
  security: string;
}

/** The account's settings as sent to MailConnect and as stored. */
export interface MailConfig {
  email: string;
  name: string;
  username: string;
  provider: string;
  imap: MailServer;
  smtp: MailServer;
}

/** The mailbox name serving each folder role; "" when the account has none. */
export interface MailFolders {
  inbox: string;
  sent: string;
  drafts: string;
  trash: string;
  archive: string;
  junk: string;
}

export interface MailStatus {
  connected: boolean;
  config?: MailConfig;
  folders: MailFolders;
  /** Why the stored account could not be read; absent when all is well. */
  error?: string;
}

export interface MailAddress {
  name?: string;
  email: string;
}

/** One message of a listed folder. */
export interface MailHeader {
  uid: number;
  /** The folder role it was listed under, not the server's mailbox name. */
  folder: string;
  messageId: string;
  inReplyTo?: string;
  references?: string[];
  from: MailAddress;
  to: MailAddress[];
  cc?: MailAddress[];
  replyTo?: MailAddress[];
  subject: string;
  /** Milliseconds since 1970 UTC; 0 when unknown. */
  date: number;
  seen: boolean;
  flagged: boolean;
  answered: boolean;
  snippet: string;
  hasAttachments: boolean;
  size: number;
}

export interface MailListResult {
  folder: string;
  /** Newest first. */
  messages: MailHeader[];
  total: number;
  synced: number;
}

/** One attachment of an opened message; `index` is the key for MailAttachment. */
export interface MailAttachmentInfo {
  index: number;
  name: string;
  /** Lower case, without parameters. */
  type: string;
  size: number;
  inline: boolean;
  /** Without angle brackets; absent when the part has none. */
  contentId?: string;
}

/** An opened message: the HTML with its inline images embedded, the plain text, the attachments. */
export interface MailBody {
  uid: number;
  folder: string;
  /** "" when the message has no HTML part. */
  html: string;
  /** "" when the message has no plain-text part. */
  text: string;
  attachments: MailAttachmentInfo[];
}

export interface MailOutgoingAttachment {
  name: string;
  type: string;
  /** Base64. */
  data: string;
}

/** A message to send. The HTML must carry the unsubscribe footer marker. */
export interface MailOutgoing {
  to: MailAddress[];
  cc: MailAddress[];
  bcc: MailAddress[];
  subject: string;
  html: string;
  /** Made from the HTML when blank. */
  text: string;
  inReplyTo?: string;
  references?: string[];
  attachments?: MailOutgoingAttachment[];
  /** The List-Unsubscribe header's value, as given. */
  listUnsubscribe?: string;
}

export interface MailSendResult {
  /** With angle brackets. */
  messageId: string;
  /** Milliseconds since 1970 UTC. */
  sent: number;
  savedToSent: boolean;
}
export type AiStatus = JsonObject;
export type AiSignInOptions = { newAccount?: boolean; consent?: boolean };
export type AiModel = JsonObject;
export type AiRequest = JsonObject & { id?: string };
export type AiResult = JsonObject;
export type AiDisconnectResult = { revoked: boolean };

// ---- Bound methods --------------------------------------------------------

export interface BoundMethods {
  OsmFetch(request: GatewayRequest): Promise<GatewayResponse>;
  ToolFetch(request: GatewayRequest): Promise<GatewayResponse>;
  SiteCheck(address: string): Promise<SiteFacts>;
  SiteSource(address: string): Promise<SiteSource>;
  SitePage(address: string, site: string): Promise<SitePage>;
  SiteAudit(address: string): Promise<SiteAudit>;

  MailConnect(account: MailConfig, password: string): Promise<MailStatus>;
  MailStatus(): Promise<MailStatus>;
  MailDisconnect(): Promise<void>;
  MailList(folder: string, limit: number): Promise<MailListResult>;
  MailBody(folder: string, id: number): Promise<MailBody>;
  MailAttachment(folder: string, id: number, index: number): Promise<string>;
  MailFlag(folder: string, id: number, flag: string): Promise<void>;
  MailMove(folder: string, id: number, target: string): Promise<void>;
  MailSend(message: MailOutgoing): Promise<MailSendResult>;

  SealSecret(secret: string): Promise<string>;
  OpenSecret(sealed: string): Promise<string>;

  AiStatus(): Promise<AiStatus>;
  AiSignIn(options: AiSignInOptions): Promise<AiStatus>;
  AiCancelSignIn(): Promise<void>;
  AiUseKey(apiKey: string): Promise<AiStatus>;
  AiDisconnect(): Promise<AiDisconnectResult>;
  AiModels(): Promise<AiModel[]>;
  AiSetModel(model: string): Promise<AiStatus>;
  AiGenerate(request: AiRequest): Promise<AiResult>;
  AiSetProvider(provider: string): Promise<AiStatus>;
  AiCodexRefresh(): Promise<AiStatus>;
  AiSetEffort(effort: string): Promise<AiStatus>;
  AiCodexModels(): Promise<AiModel[]>;
  AiSetCodexModel(model: string): Promise<AiStatus>;
  AiCancel(requestId: string): Promise<void>;

  StoreOpen(): Promise<StoreInfo>;
  StoreRead(id: string): Promise<StoreReadResult>;
  StoreWrite(id: string, text: string): Promise<StoreWriteResult>;
  StoreArchive(id: string, tag: string, text: string): Promise<StoreArchiveRecord>;
  StoreArchives(id: string): Promise<StoreArchiveRecord[]>;
  StoreReadArchive(name: string): Promise<string>;
  StoreRemove(id: string): Promise<StoreRemoved>;
  StoreCloseReady(code: string): Promise<void>;

  OpenHtml(name: string, html: string): Promise<void>;
  /** Prints the page to a PDF in the download folder; resolves with the saved file's full path. */
  SavePdf(name: string, html: string): Promise<string>;
}

export type BoundMethodName = keyof BoundMethods;

/** Every bound method, grouped as above; test/unit/host-lists.test.ts holds it to the host's own list. */
export const BOUND_METHOD_NAMES = [
  "OsmFetch", "ToolFetch", "SiteCheck", "SiteSource", "SitePage", "SiteAudit",
  "MailConnect", "MailStatus", "MailDisconnect", "MailList", "MailBody", "MailAttachment",
  "MailFlag", "MailMove", "MailSend",
  "SealSecret", "OpenSecret",
  "AiStatus", "AiSignIn", "AiCancelSignIn", "AiUseKey", "AiDisconnect", "AiModels", "AiSetModel",
  "AiGenerate", "AiSetProvider", "AiCodexRefresh", "AiSetEffort", "AiCodexModels", "AiSetCodexModel",
  "AiCancel",
  "StoreOpen", "StoreRead", "StoreWrite", "StoreArchive", "StoreArchives", "StoreReadArchive",
  "StoreRemove", "StoreCloseReady",
  "OpenHtml", "SavePdf",
] as const satisfies readonly BoundMethodName[];

// ---- Events ---------------------------------------------------------------

export interface HostEvents {
  /** The window is closing: save, then answer with StoreCloseReady. */
  "store:flush": [];
  /** A piece of streamed answer text of an AiGenerate call. */
  "ai:delta": [requestId: string, piece: string];
  /** A progress report of an AiGenerate call ("thinking", "writing", "tool", ...). */
  "ai:progress": [requestId: string, kind: string, detail: string];
}

export type HostEventName = keyof HostEvents;

// ---- Window runtime ---------------------------------------------------------

export interface HostRuntime {
  minimise(): void;
  toggleMaximise(): void;
  isMaximised(): Promise<boolean>;
  /** Asks the shell to quit; the host runs its close sequence first. */
  quit(): void;
  setTheme(theme: "dark" | "light"): void;
  /** Opens an address in the default browser. The host checks the scheme again. */
  openURL(url: string): void;
  /** Shows the folder the window saves downloads to. */
  openDownloads(): void;
}

export type InjectedHost = Partial<BoundMethods> & {
  on?<E extends HostEventName>(event: E, callback: (...values: HostEvents[E]) => void): () => void;
  runtime?: Partial<HostRuntime>;
};

declare global {
  interface Window {
    brindlemoor?: InjectedHost;
  }
}
