import { render } from "preact";
import { effect, untracked } from "@preact/signals";
import { Accounts } from "./accounts/service.ts";
import { detectCapabilities } from "./bridge/capabilities.ts";
import { desktopBridge, previewBridge, type DesktopBridge } from "./bridge/desktop-bridge.ts";
import { injectedHost } from "./bridge/host.ts";
import { interceptExternalLinks } from "./bridge/links.ts";
import { lang, pickLang, setPreferredLanguages } from "./i18n/i18n.ts";
import { clock } from "./lib/clock.ts";
import { downloadText } from "./lib/download.ts";
import { App } from "./shell/App.tsx";
import { setAppContext } from "./shell/app-context.ts";
import { suppressContextMenu } from "./shell/context-menu.ts";
import { announceReady, isEmbedded, isolateStorage } from "./shell/embed.ts";
import { framedByOtherOrigin } from "./shell/framing.ts";
import { location, startNavigation } from "./shell/navigation.ts";
import { loadPage } from "./shell/page-loader.ts";
import { loadPrefs, prefs } from "./shell/prefs.ts";
import { preloadInBackground } from "./shell/preload.ts";
import { matchRoute } from "./shell/router.ts";
import { LAZY_PAGES } from "./shell/pages.ts";
import { NAV_ORDER } from "./shell/routes.ts";
import { FramedScreen, MovedScreen, OtherTabScreen } from "./shell/screens.tsx";
import { TabLock } from "./shell/tablock.ts";
import { startTheme } from "./shell/theme.ts";
import { maximised } from "./shell/TitleBar.tsx";
import { WorkspaceStore } from "./store/workspace.ts";
import "./styles.css";

const win = window;
const root = document.getElementById("root")!;
const html = document.documentElement;

function browserStorage(): Storage | null {
  try {
    const storage = win.localStorage;
    return storage ?? null;
  } catch {
    return null;
  }
}

function browserSessionStorage(): Storage | null {
  try {
    return win.sessionStorage ?? null;
  } catch {
    return null;
  }
}

/** Keeps the listed and open workspaces those of the signed-in account. */
function followAccount(accounts: Accounts, store: WorkspaceStore): void {
  let shown = "";
  effect(() => {
    const s = accounts.session.value;
    const ids = accounts.account.value?.workspaceIds ?? [];
    const key = s ? `${s.email}\n${ids.join("\n")}` : "";
    if (!s || key === shown) return;
    shown = key;
    void untracked(() => store.showOnly(ids));
  });
}

function browserIndexedDb(): IDBFactory | null {
  try {
    return win.indexedDB ?? null;
  } catch {
    return null;
  }
}

function attachWindow(bridge: DesktopBridge): void {
  html.setAttribute("data-frame", bridge.frame);
  bridge.onMaximizeChange((state) => {
    maximised.value = state;
    html.setAttribute("data-maximized", String(state));
  });
  const focus = (focused: boolean) => html.setAttribute("data-window-focused", String(focused));
  focus(document.hasFocus());
  win.addEventListener("focus", () => focus(true));
  win.addEventListener("blur", () => focus(false));
}

async function start(): Promise<void> {
  const params = new URLSearchParams(win.location.search);
  const embed = isEmbedded(win.location.search);
  const preferred = navigator.languages?.length ? navigator.languages : [navigator.language];
  setPreferredLanguages(preferred);
  lang.value = pickLang(preferred);
  html.setAttribute("lang", lang.value);

  const host = injectedHost();
  const desktop = desktopBridge(host, win);
  const originalOpen = win.open.bind(win);
  const bridge = desktop ?? (params.get("desktop") === "custom" ? previewBridge((url) => originalOpen(url, "_blank", "noopener")) : null);
  html.setAttribute("data-platform", bridge ? "desktop" : "web");
  if (bridge) {
    attachWindow(bridge);
    interceptExternalLinks(win, (url) => bridge.openExternal(url));
  }
  suppressContextMenu(win, { desktop: bridge !== null });

  if (framedByOtherOrigin(win)) {
    render(<FramedScreen href={win.location.href} />, root);
    return;
  }

  if (embed) {
    if (!isolateStorage(win)) {
      console.warn("[embed] storage could not be isolated; the preview stays off");
      return;
    }
    html.setAttribute("data-embed", "true");
  }

  const local = browserStorage();
  loadPrefs(local);
  // The language chosen in Settings → Appearance applies at once, everywhere.
  effect(() => {
    const chosen = prefs.value.language;
    lang.value = chosen === "system" ? pickLang(preferred) : chosen;
    html.setAttribute("lang", lang.value);
  });
  startTheme(win, bridge, { embed });

  const store = new WorkspaceStore({
    host,
    clock: clock(),
    local,
    indexedDB: embed ? null : browserIndexedDb(),
    embed,
    lang: () => lang.value,
    log: (message) => console.warn(message),
    persist: navigator.storage?.persist ? () => navigator.storage.persist() : undefined,
    download: downloadText,
  });
  const accounts = new Accounts({ local, session: browserSessionStorage(), clock: clock(), host });
  if (embed) accounts.startDemo();
  else accounts.load();
  setAppContext({ host, bridge, capabilities: detectCapabilities(host), embed, nosplash: params.has("nosplash"), store, accounts });

  const boot = async () => {
    await store.open();
    // Scans left running by a closed program are marked interrupted once the workspace is ready.
    void import("./scan/service.ts").then((m) => m.watchScans(store));
    // A proposal whose e-mail shows in the sent mail is marked sent, whichever page is open.
    void import("./proposals/mark-from-mail.ts").then((m) => m.watchSentMail(store));
    if (!embed) followAccount(accounts, store);
    accounts.watch(win);
    startNavigation(win, { embed });
    await loadPage(matchRoute(location.value.path, { embed }).route.page).catch(() => {});
    render(<App />, root);
    const flush = () => void store.flush();
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "hidden") flush();
    });
    win.addEventListener("pagehide", flush);
    const rest = Object.keys(LAZY_PAGES).filter((name) => !NAV_ORDER.includes(name as never));
    preloadInBackground(clock(), [...NAV_ORDER, ...rest], (name) => loadPage(name as keyof typeof LAZY_PAGES));
    if (embed) announceReady(win);
  };

  // A plain browser page runs in one tab at a time; the desktop window is single already.
  if (!desktop && !embed) {
    const lock = new TabLock(win);
    lock.whenAsked(async () => {
      const letGo = await store.handOver();
      if (letGo) render(<MovedScreen />, root);
      return letGo;
    });
    if (!(await lock.claim())) {
      render(<OtherTabScreen onUseHere={(report) => void lock.askHandOver(report).then(boot)} />, root);
      return;
    }
  }
  await boot();
}

void start();
