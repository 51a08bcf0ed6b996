// The mail providers the connect form offers. The engine keeps no presets:
// the interface sends complete server settings, taken from here unless the
// user changes them. Host names and app-password pages are the providers'
// own published settings.

import type { MailServer } from "../bridge/contract.ts";

export type ProviderId = "gmail" | "outlook" | "office365" | "icloud" | "yahoo" | "zoho" | "fastmail" | "custom";

export interface ProviderPreset {
  id: ProviderId;
  /** A product name, shown as it is. */
  name: string;
  imap: MailServer;
  smtp: MailServer;
  /** English; shown through the catalogue. */
  help: string;
  /** The provider's page for making an app password, when it has one we can point at. */
  appPasswordUrl?: string;
}

const tls = (host: string, port: number): MailServer => ({ host, port, security: "tls" });
const starttls = (host: string, port: number): MailServer => ({ host, port, security: "starttls" });

export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  {
    id: "gmail", name: "Gmail", imap: tls("imap.gmail.com", 993), smtp: tls("smtp.gmail.com", 465),
    help: "Turn on 2-Step Verification in your Google account, then create an app password and paste it here.",
    appPasswordUrl: "https://myaccount.google.com/apppasswords",
  },
  {
    id: "outlook", name: "Outlook.com", imap: tls("outlook.office365.com", 993), smtp: starttls("smtp-mail.outlook.com", 587),
    help: "Use your Microsoft account password, or an app password if two-step verification is on.",
    appPasswordUrl: "https://account.live.com/proofs/AppPassword",
  },
  {
    id: "office365", name: "Microsoft 365", imap: tls("outlook.office365.com", 993), smtp: starttls("smtp.office365.com", 587),
    help: "Your admin must allow IMAP and SMTP AUTH for your mailbox.",
  },
  {
    id: "icloud", name: "iCloud Mail", imap: tls("imap.mail.me.com", 993), smtp: starttls("smtp.mail.me.com", 587),
    help: "Create an app-specific password under Sign-In and Security at account.apple.com, then paste it here.",
    appPasswordUrl: "https://account.apple.com/account/manage",
  },
  {
    id: "yahoo", name: "Yahoo Mail", imap: tls("imap.mail.yahoo.com", 993), smtp: tls("smtp.mail.yahoo.com", 465),
    help: "Generate an app password in your Yahoo account security settings.",
    appPasswordUrl: "https://login.yahoo.com/account/security",
  },
  {
    id: "zoho", name: "Zoho Mail", imap: tls("imap.zoho.com", 993), smtp: tls("smtp.zoho.com", 465),
    help: "Enable IMAP access in Zoho Mail settings; use an app password if two-factor is on.",
  },
  {
    id: "fastmail", name: "Fastmail", imap: tls("imap.fastmail.com", 993), smtp: tls("smtp.fastmail.com", 465),
    help: "Create an app password in Fastmail → Settings → Privacy & Security.",
  },
  {
    id: "custom", name: "IMAP / SMTP", imap: tls("", 993), smtp: tls("", 465),
    help: "Enter the server details from your email provider.",
  },
];

const BY_ID = new Map<string, ProviderPreset>(PROVIDER_PRESETS.map((p) => [p.id, p]));

/** The preset with this id; "custom" for anything else. */
export function providerPreset(id: unknown): ProviderPreset {
  return (typeof id === "string" && BY_ID.get(id)) || BY_ID.get("custom")!;
}

// The providers' own consumer domains, older brands and regional ones included.
const DOMAINS: ReadonlyArray<readonly [ProviderId, readonly string[]]> = [
  ["gmail", ["gmail.com", "googlemail.com"]],
  ["outlook", [
    "outlook.com", "outlook.fr", "outlook.de", "outlook.es", "outlook.it", "outlook.co.uk",
    "hotmail.com", "hotmail.fr", "hotmail.co.uk", "hotmail.ca", "hotmail.de", "hotmail.es", "hotmail.it", "hotmail.be",
    "live.com", "live.fr", "live.ca", "live.co.uk", "live.de", "live.be", "msn.com", "passport.com",
  ]],
  ["icloud", ["icloud.com", "me.com", "mac.com"]],
  ["yahoo", ["yahoo.com", "yahoo.fr", "yahoo.ca", "yahoo.co.uk", "yahoo.de", "yahoo.es", "yahoo.it", "ymail.com", "rocketmail.com"]],
  ["zoho", ["zoho.com", "zohomail.com", "zoho.eu", "zohomail.eu"]],
  ["fastmail", ["fastmail.com", "fastmail.fm"]],
];

const PROVIDER_OF_DOMAIN = new Map<string, ProviderId>(DOMAINS.flatMap(([id, domains]) => domains.map((d) => [d, id] as const)));

/** The provider an address most likely uses, from the text after its last "@"; "custom" when unknown. */
export function guessProvider(email: string): ProviderId {
  const at = email.lastIndexOf("@");
  if (at < 0) return "custom";
  return PROVIDER_OF_DOMAIN.get(email.slice(at + 1).trim().toLowerCase()) ?? "custom";
}
