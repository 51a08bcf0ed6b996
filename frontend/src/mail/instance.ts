// The one mailbox of the running interface, made on first use from the
// application's context: its host, clock, storage and workspace. Timers
// start with it, so the first page that needs mail starts the refreshes.

import { clock } from "../lib/clock.ts";
import { app, toast } from "../shell/app-context.ts";
import { agencyName } from "../store/branding.ts";
import { saveBlob } from "./bodies.ts";
import { processDue } from "./scheduled.ts";
import { MailService, type MailOwner } from "./service.ts";

let instance: MailService | null = null;

const str = (v: unknown) => (typeof v === "string" ? v : "");

function ownerOf(): MailOwner {
  const { store } = app();
  const doc = store.current.value.doc;
  const me = doc.members.find((m) => m.id === doc.meId);
  const definition = store.definitions.value.find((d) => d.def.id === store.current.value.id);
  return {
    memberName: str(me?.name),
    memberTitle: str(me?.title),
    agencyName: agencyName(definition) || str(doc.workspace.name),
    memberEmail: str(me?.email),
    demoWorkspace: doc.seededAt !== undefined,
    memberEmails: doc.members.map((m) => str(m.email)).filter(Boolean),
  };
}

function localStorageOrNull(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function mailService(): MailService {
  if (instance) return instance;
  const context = app();
  const mail = new MailService({
    host: context.host,
    desktop: context.bridge?.isDesktop === true && !!context.host,
    clock: clock(),
    storage: localStorageOrNull(),
    store: { current: context.store.current, change: (u) => context.store.change(u), flush: () => context.store.flush() },
    owner: ownerOf,
    notify: (text, options) => void toast(text, options),
    visible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
    saveFile: (blob, name) => saveBlob(blob, name, (fn, ms) => clock().setTimeout(fn, ms)),
  });
  instance = mail;
  mail.start(() => processDue(mail));
  return mail;
}
