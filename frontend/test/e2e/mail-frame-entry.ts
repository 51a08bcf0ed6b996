// The message view's frame code on its own, for the browser tests: shows a
// message the way the mail page does and records what its links asked for.

import { interceptExternalLinks } from "../../src/bridge/links.ts";
import { attachMailFrame, MAIL_FRAME_ATTRIBUTE, MAIL_FRAME_SANDBOX, mailFrameDocument } from "../../src/mail/view/frame.ts";
import { sanitiseMailHtml } from "../../src/mail/view/sanitise.ts";

export { sanitiseMailHtml };

export interface Routed {
  external: string[];
  composed: string[];
  /** What the page-wide link handler sent out. */
  intercepted: string[];
}

export const routed: Routed = { external: [], composed: [], intercepted: [] };

// The page-wide handler, as the program installs it: it reaches into same-origin frames too.
interceptExternalLinks(window, (u) => routed.intercepted.push(u));

/** Replaces the shown message; resolves once its frame has loaded and is wired. */
export function show(html: string, remoteImages: boolean): Promise<number> {
  document.querySelector(`iframe[${MAIL_FRAME_ATTRIBUTE}]`)?.remove();
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", MAIL_FRAME_SANDBOX);
  frame.setAttribute("referrerpolicy", "no-referrer");
  frame.setAttribute(MAIL_FRAME_ATTRIBUTE, "");
  const made = mailFrameDocument(html, remoteImages);
  frame.srcdoc = made.srcdoc;
  return new Promise((resolve) => {
    frame.addEventListener("load", () => {
      attachMailFrame(frame, { openExternal: (u) => routed.external.push(u), compose: (u) => routed.composed.push(u) });
      resolve(made.remoteImages);
    }, { once: true });
    document.body.appendChild(frame);
  });
}
