// Addresses that may leave the page, and how they reach the default browser.

const LEAVING_SCHEMES = new Set(["https:", "http:", "mailto:", "tel:"]);

function parse(url: string, base?: string): URL | null {
  try {
    return new URL(url, base);
  } catch {
    return null;
  }
}

/** True when the address uses a scheme that may leave the page. */
export function mayLeavePage(url: string): boolean {
  const parsed = parse(url);
  return !!parsed && LEAVING_SCHEMES.has(parsed.protocol);
}

/** The address when it may be used as a link target, else undefined. */
export function safeHref(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return mayLeavePage(trimmed) ? trimmed : undefined;
}

const SHELL_UNSAFE = new Set(["!", "'", "(", ")", "*", "~", ";", "$", "[", "]", "{", "}", "|", "`", "\\", "<", ">", " ", "\t", "\r", "\n"]);

/**
 * Percent-encodes, after the scheme and host, the characters that some URL
 * openers treat specially, so the browser receives exactly the address the
 * page meant.
 */
export function encodeForShell(url: string): string {
  const prefix = /^[A-Za-z][A-Za-z0-9+.-]*:(\/\/[^/?#]*)?/.exec(url)?.[0] ?? "";
  let rest = "";
  for (const ch of url.slice(prefix.length)) {
    rest += SHELL_UNSAFE.has(ch) ? "%" + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0") : ch;
  }
  return prefix + rest;
}

/** Whether a link target is handled by the page itself rather than sent out. */
export function staysInPage(anchor: HTMLAnchorElement | SVGAElement, pageOrigin: string): boolean {
  const href = anchorHref(anchor);
  if (href === null) return true;
  if (anchor.hasAttribute("download")) return true;
  const parsed = parse(href, anchor.ownerDocument.baseURI);
  if (!parsed) return false;
  if (parsed.protocol === "blob:" || parsed.protocol === "data:") return true;
  return parsed.origin === pageOrigin && parsed.origin !== "null";
}

export function anchorHref(anchor: HTMLAnchorElement | SVGAElement): string | null {
  if (anchor instanceof anchor.ownerDocument.defaultView!.HTMLAnchorElement) {
    return anchor.hasAttribute("href") ? anchor.href : null;
  }
  const value = (anchor as SVGAElement).href?.baseVal;
  return value ? new URL(value, anchor.ownerDocument.baseURI).href : null;
}

export function closestAnchor(event: Event): HTMLAnchorElement | SVGAElement | null {
  for (const node of event.composedPath()) {
    if (!(node instanceof Object) || !("tagName" in node)) continue;
    const el = node as Element;
    if (el.tagName === "A" || el.tagName === "a") return el as HTMLAnchorElement | SVGAElement;
  }
  return null;
}

function isEditable(el: Element): boolean {
  return (el as HTMLElement).isContentEditable === true;
}

/**
 * Sends clicks and middle-clicks on other-origin links, and window.open calls
 * for other-origin addresses, to `openExternal` instead of the view. Installed
 * in the page and in every same-origin frame it loads. Returns an uninstaller.
 */
export function interceptExternalLinks(win: Window, openExternal: (url: string) => void): () => void {
  const origin = win.location.origin;
  const cleanups: Array<() => void> = [];

  const install = (target: Window) => {
    const onClick = (event: MouseEvent) => {
      if (event.type === "auxclick" && event.button !== 1) return;
      if (event.type === "click" && event.button !== 0) return;
      const anchor = closestAnchor(event);
      if (!anchor || staysInPage(anchor, origin)) return;
      const href = anchorHref(anchor)!;
      event.preventDefault();
      // A later handler may still cancel the click; only then is it dropped.
      let cancelledLater = false;
      const ownPreventDefault = event.preventDefault.bind(event);
      Object.defineProperty(event, "preventDefault", {
        configurable: true,
        value: () => {
          cancelledLater = true;
          ownPreventDefault();
        },
      });
      win.setTimeout(() => {
        if (cancelledLater || isEditable(anchor) || !mayLeavePage(href)) return;
        openExternal(href);
      }, 0);
    };
    target.addEventListener("click", onClick, true);
    target.addEventListener("auxclick", onClick, true);

    const originalOpen = target.open.bind(target);
    target.open = (url?: string | URL, name?: string, features?: string) => {
      const address = url === undefined ? "" : String(url);
      const parsed = address ? parse(address, target.document.baseURI) : null;
      if (parsed && parsed.origin !== origin && parsed.protocol !== "blob:" && parsed.protocol !== "data:") {
        if (mayLeavePage(parsed.href)) openExternal(parsed.href);
        return null;
      }
      return originalOpen(url, name, features);
    };

    const onFrameLoad = (event: Event) => {
      const frame = event.target as HTMLIFrameElement;
      if (frame.tagName !== "IFRAME" && frame.tagName !== "FRAME") return;
      try {
        const inner = frame.contentWindow;
        if (inner && inner.location.origin === origin) install(inner);
      } catch {
        // Other-origin frames are not ours to change.
      }
    };
    target.document.addEventListener("load", onFrameLoad, true);

    cleanups.push(() => {
      target.removeEventListener("click", onClick, true);
      target.removeEventListener("auxclick", onClick, true);
      target.document.removeEventListener("load", onFrameLoad, true);
      target.open = originalOpen;
    });
  };

  install(win);
  return () => cleanups.splice(0).forEach((fn) => fn());
}
