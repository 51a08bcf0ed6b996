// The frame a message is shown in. Its document is written by us from the
// sanitised body and carries its own policy: nothing but inline styles and
// data: images and fonts, and remote images only once the user asks. The
// frame is sandboxed without scripts, forms, popups or top navigation, and
// same-origin only so the parent can size it and handle its clicks: the
// frame runs nothing, so it can't use that origin itself.

import { mailLink, sanitiseMailHtml, type ParseHtml } from "./sanitise.ts";

export const MAIL_FRAME_SANDBOX = "allow-same-origin";
/** Marks the frame whose clicks the mail view handles itself. */
export const MAIL_FRAME_ATTRIBUTE = "data-mail-frame";

export function framePolicy(remoteImages: boolean): string {
  const images = remoteImages ? "data: https: http:" : "data:";
  return `default-src 'none'; img-src ${images}; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'`;
}

// A light page in both themes: mail is designed on white.
const BASE_CSS = "html{background:#fff;color:#1d1d1f;color-scheme:light}body{margin:0;padding:16px;font:14px/1.5 system-ui,-apple-system,'Segoe UI',sans-serif;overflow-wrap:anywhere}img{max-width:100%;height:auto}img[data-held-image]{display:inline-block;min-width:16px;min-height:16px;background:#f2f2f7}table{max-width:100%}pre{white-space:pre-wrap}";

export interface FrameDocument {
  srcdoc: string;
  remoteImages: number;
}

function documentOf(body: string, css: string, remoteImages: boolean, editable: boolean): string {
  return [
    "<!doctype html><html><head><meta charset=\"utf-8\">",
    `<meta http-equiv="Content-Security-Policy" content="${framePolicy(remoteImages)}">`,
    "<meta name=\"referrer\" content=\"no-referrer\"><meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">",
    `<style>${BASE_CSS}${editable ? "body{min-height:160px;outline:none}" : ""}</style>`,
    css ? `<style>${css}</style>` : "",
    `</head><body>${body}</body></html>`,
  ].join("");
}

/** The frame's whole document for a message's HTML. */
export function mailFrameDocument(html: string, remoteImages: boolean, parse?: ParseHtml): FrameDocument {
  const clean = sanitiseMailHtml(html, { remoteImages }, parse);
  return { srcdoc: documentOf(clean.body, clean.css, remoteImages, false), remoteImages: clean.remoteImages };
}

/** The composer's editing surface: the same kind of document, its body made editable by the parent. */
export function editorFrameDocument(html: string, parse?: ParseHtml): string {
  const clean = sanitiseMailHtml(html, { remoteImages: false }, parse);
  return documentOf(clean.body, clean.css, false, true);
}

export interface FrameHandlers {
  /** An http or https address the user clicked. */
  openExternal(url: string): void;
  /** A mailto address the user clicked. */
  compose(mailto: string): void;
  /** The real address under the pointer, or "" when none. */
  status?(url: string): void;
}

function anchorOf(target: EventTarget | null): Element | null {
  let node = target as Node | null;
  while (node && node.nodeType !== 1) node = node.parentNode;
  return node ? (node as Element).closest("a") : null;
}

/** What a click on a link in the frame does: http(s) leaves, mailto composes, anything else is dropped. */
export function routeLink(href: string | null, handlers: FrameHandlers): void {
  const url = mailLink(href);
  if (!url) return;
  if (url.startsWith("mailto:")) handlers.compose(url);
  else handlers.openExternal(url);
}

/**
 * Puts the parent's capture listeners on the frame's window: every link
 * click is the mail view's own (the page-wide link handler is told the
 * click is taken, so an address opens once), and the frame grows to its
 * content. Returns the function that takes them off.
 */
export function attachMailFrame(frame: HTMLIFrameElement, handlers: FrameHandlers): () => void {
  const win = frame.contentWindow;
  const doc = frame.contentDocument;
  if (!win || !doc) return () => {};
  const onClick = (event: MouseEvent) => {
    const anchor = anchorOf(event.target);
    if (!anchor) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.type === "auxclick" && event.button !== 1) return;
    if (event.type === "click" && event.button !== 0) return;
    routeLink(anchor.getAttribute("href"), handlers);
  };
  const onOver = (event: MouseEvent) => handlers.status?.(mailLink(anchorOf(event.target)?.getAttribute("href") ?? null) ?? "");
  const onSubmit = (event: Event) => event.preventDefault();
  const size = () => {
    frame.style.height = `${Math.ceil(doc.documentElement.scrollHeight)}px`;
  };
  win.addEventListener("click", onClick, true);
  win.addEventListener("auxclick", onClick, true);
  win.addEventListener("mouseover", onOver, true);
  win.addEventListener("submit", onSubmit, true);
  doc.addEventListener("load", size, true);
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(size) : null;
  observer?.observe(doc.documentElement);
  size();
  return () => {
    win.removeEventListener("click", onClick, true);
    win.removeEventListener("auxclick", onClick, true);
    win.removeEventListener("mouseover", onOver, true);
    win.removeEventListener("submit", onSubmit, true);
    doc.removeEventListener("load", size, true);
    observer?.disconnect();
  };
}

/** The address a sender's images are remembered under. */
export function senderKey(email: string): string {
  return email.trim().toLowerCase();
}
