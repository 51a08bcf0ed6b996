import { signal } from "@preact/signals";

export interface Prefs {
  theme: "light" | "dark" | "system";
  reducedMotion: "on" | "off" | "system";
  sidebarCollapsed: boolean;
  density: string;
  liveActivity: boolean;
  desktopNotifications: boolean;
  emailDigest: string;
  soundEffects: boolean;
  twoFactor: boolean;
  notifyHigh: boolean;
  notifyScans: boolean;
  notifyTeam: boolean;
  /** The discovery source last chosen on the new-scan page ("google" or "osm"); "" until one is chosen. */
  scanSource: string;
  /** The interface language: the computer's, or one chosen. */
  language: "system" | "en" | "fr";
}

export const PREFS_KEY = "brindlemoor:prefs";

export const DEFAULT_PREFS: Readonly<Prefs> = Object.freeze({
  theme: "system",
  reducedMotion: "system",
  sidebarCollapsed: false,
  density: "comfortable",
  liveActivity: true,
  desktopNotifications: true,
  emailDigest: "daily",
  soundEffects: false,
  twoFactor: false,
  notifyHigh: true,
  notifyScans: true,
  notifyTeam: true,
  scanSource: "",
  language: "system",
});

const ALLOWED: { [K in keyof Prefs]: (v: unknown) => boolean } = {
  theme: (v) => v === "light" || v === "dark" || v === "system",
  reducedMotion: (v) => v === "on" || v === "off" || v === "system",
  sidebarCollapsed: (v) => typeof v === "boolean",
  density: (v) => typeof v === "string" && v.length > 0 && v.length <= 40,
  liveActivity: (v) => typeof v === "boolean",
  desktopNotifications: (v) => typeof v === "boolean",
  emailDigest: (v) => typeof v === "string" && v.length > 0 && v.length <= 40,
  soundEffects: (v) => typeof v === "boolean",
  twoFactor: (v) => typeof v === "boolean",
  notifyHigh: (v) => typeof v === "boolean",
  notifyScans: (v) => typeof v === "boolean",
  notifyTeam: (v) => typeof v === "boolean",
  scanSource: (v) => v === "" || v === "google" || v === "osm",
  language: (v) => v === "system" || v === "en" || v === "fr",
};

/** Only known keys with values of the right kind are taken; the rest keep their defaults. */
export function mergePrefs(base: Prefs, stored: unknown): Prefs {
  const out: Prefs = { ...base };
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return out;
  const source = stored as Record<string, unknown>;
  for (const key of Object.keys(ALLOWED) as Array<keyof Prefs>) {
    if (Object.prototype.hasOwnProperty.call(source, key) && ALLOWED[key](source[key])) {
      (out as unknown as Record<string, unknown>)[key] = source[key];
    }
  }
  return out;
}

export function readPrefs(storage: Storage | null): Prefs {
  try {
    const text = storage?.getItem(PREFS_KEY);
    return mergePrefs({ ...DEFAULT_PREFS }, text ? JSON.parse(text) : null);
  } catch {
    return { ...DEFAULT_PREFS };
  }
}

export const prefs = signal<Prefs>({ ...DEFAULT_PREFS });

let prefsStorage: Storage | null = null;

export function loadPrefs(storage: Storage | null): void {
  prefsStorage = storage;
  prefs.value = readPrefs(storage);
}

/** Merges a change in and writes the whole object back at once. */
export function setPrefs(change: Partial<Prefs>): void {
  const next = mergePrefs(prefs.value, change);
  prefs.value = next;
  try {
    prefsStorage?.setItem(PREFS_KEY, JSON.stringify(next));
  } catch {
    // Preferences still apply for this session when storage refuses them.
  }
}
