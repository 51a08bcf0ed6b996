import { translate, type Lang } from "../i18n/i18n.ts";
import { newId } from "../lib/ids.ts";
import { isNoRoom } from "./errors.ts";
import type { Notice, WorkspaceDoc } from "./document.ts";

export interface NoticeText {
  title: string;
  text: string;
}

const COPY_KEPT = "It couldn’t be opened, so Brindlemoor started it again, empty, and kept a copy of the old one. Settings → Data lists it.";

export const NOTICES = {
  damagedFile: {
    title: "This workspace’s saved file was damaged",
    text: "Brindlemoor started it again, empty. The damaged file was kept next to it on this computer.",
  },
  noCopy: {
    title: "This workspace couldn’t be opened",
    text: "Its saved copy is in a format this version can’t open, and a copy of it couldn’t be kept, so it was left untouched and changes aren’t being saved.",
  },
  stale: { title: "This workspace was saved by another version of Brindlemoor", text: COPY_KEPT },
  corrupt: { title: "This workspace’s saved copy was damaged", text: COPY_KEPT },
  recovered: {
    title: "Brindlemoor opened the previous save of this workspace",
    text: "The last save was damaged (the computer may have shut down while saving). Changes made just before may be missing.",
  },
  locked: {
    title: "This workspace can’t be opened here",
    text: "Its file is encrypted for another Windows user or computer, so it can’t be opened here. Brindlemoor left it untouched and isn’t saving changes to it. A backup file is how a workspace moves between computers (Settings → Data).",
  },
  unreadable: {
    title: "This workspace couldn’t be opened",
    text: "Its saved copy couldn’t be read, so it was left untouched and changes aren’t being saved. Restart Brindlemoor to try again.",
  },
  unsaved: {
    title: "Your last changes before Brindlemoor closed weren’t saved",
    text: "{0} This is the last version that was saved.",
  },
} as const satisfies Record<string, NoticeText>;

export const UNSAVED_REASONS = {
  noRoom: "There was no room left to save them.",
  failing: "Saving them kept failing.",
} as const;

export function unsavedReason(code: string): string {
  return isNoRoom(code) ? UNSAVED_REASONS.noRoom : UNSAVED_REASONS.failing;
}

/** Values of a notice are catalogue texts themselves, so they follow the language too. */
function render(lang: Lang, english: string, args: readonly string[]): string {
  return translate(lang, english, args.map((a) => translate(lang, a)));
}

export function makeNotice(lang: Lang, notice: NoticeText, now: number, args: string[] = []): Notice {
  return {
    id: newId("ntf", now),
    kind: "system",
    tone: "danger",
    read: false,
    href: "/settings/data",
    at: now,
    title: render(lang, notice.title, []),
    text: render(lang, notice.text, args),
    source: { title: notice.title, text: notice.text, args },
  };
}

export function withNotice(doc: WorkspaceDoc, notice: Notice): WorkspaceDoc {
  return { ...doc, notifications: [notice, ...doc.notifications] };
}

/** Shows the interface's own texts of a document in another language. */
export function retranslate(doc: WorkspaceDoc, lang: Lang): WorkspaceDoc {
  const notifications = doc.notifications.map((n) => {
    const source = n.source;
    if (!source || typeof source.title !== "string" || typeof source.text !== "string") return n;
    const args = Array.isArray(source.args) ? source.args.filter((a): a is string => typeof a === "string") : [];
    return { ...n, title: render(lang, source.title, []), text: render(lang, source.text, args) };
  });
  return { ...doc, notifications, lang };
}
