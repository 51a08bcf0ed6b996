import { useEffect, useState } from "preact/hooks";
import { formatDate, formatNumber, t } from "../../i18n/i18n.ts";
import { downloadText } from "../../lib/download.ts";
import { app, toast } from "../../shell/app-context.ts";
import type { ArchiveListing, StorageStatus } from "../../store/workspace.ts";
import { storageErrorText } from "../../ui/errors.ts";

function kindText(s: StorageStatus): string {
  switch (s.kind) {
    case "file":
      return t("Files in Brindlemoor’s folder on this computer");
    case "indexeddb":
      return t("This browser’s database");
    case "localstorage":
      return t("This browser’s local storage");
    case "memory":
      return t("Memory only: nothing is kept after closing");
    default:
      return t("Not open yet");
  }
}

function sizeText(bytes: number | null): string {
  if (bytes === null) return "—";
  if (bytes < 1024) return t("{0} bytes", bytes);
  if (bytes < 1024 * 1024) return t("{0} KB", formatNumber(bytes / 1024, 1));
  return t("{0} MB", formatNumber(bytes / 1024 / 1024, 1));
}

function timeText(ms: number | null): string {
  return ms ? formatDate(ms, true) : "—";
}

export function DataTab() {
  const { store } = app();
  const status = store.status.value;
  const current = store.current.value;
  const [archives, setArchives] = useState<ArchiveListing | null>(null);
  const [archivesFailed, setArchivesFailed] = useState(false);

  useEffect(() => {
    let live = true;
    store.listArchives().then(
      (list) => live && setArchives(list),
      () => live && setArchivesFailed(true),
    );
    return () => {
      live = false;
    };
  }, [current.id, status.savedAt, status.archived]);

  const usable = !current.blocked && current.id !== "_none";
  const [saved, setSaved] = useState<string | null>(null);
  const openDownloads = app().host?.runtime?.openDownloads;
  const download = () => {
    const name = `${current.id}.json`;
    downloadText(name, store.serialise(current.doc));
    setSaved(name);
  };
  const restore = async (file: File) => {
    try {
      const doc: unknown = JSON.parse(await file.text());
      await store.replace(doc, "before-restore");
      toast(t("The backup was restored."));
    } catch (error) {
      toast(error instanceof SyntaxError ? storageErrorText("invalid") : storageErrorText(error), "danger");
    }
  };

  const rows: Array<[string, string]> = [
    [t("Saved in"), kindText(status)],
    [t("Location"), status.location || "—"],
    [t("Last saved"), timeText(status.savedAt)],
    [t("Size"), sizeText(status.bytes)],
  ];
  if (status.kind === "file") rows.push([t("Encrypted for this Windows user"), status.encrypted ? t("Yes") : t("No")]);
  if (status.maxBytes !== null) rows.push([t("Size limit"), sizeText(status.maxBytes)]);
  if (status.persisted !== null) rows.push([t("Kept by the browser"), status.persisted ? t("Yes") : t("Only while there is room")]);

  return (
    <div class="data-tab">
      <dl class="status-list">
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {status.saving && <p class="note">{t("Saving…")}</p>}
      {status.blocked && <p class="note danger">{t("Changes to this workspace aren’t being saved until Brindlemoor restarts.")}</p>}
      {status.error && !status.blocked && <p class="note danger">{storageErrorText(status.error)}</p>}
      {status.fellBack && <p class="note">{t("The app’s own storage couldn’t be opened, so this browser’s storage is used.")}</p>}
      {status.metaUnreadable && <p class="note danger">{t("Brindlemoor’s storage record couldn’t be read, so nothing was moved this time.")}</p>}
      {status.otherUnsaved.length > 0 && <p class="note danger">{t("Other workspaces have changes that weren’t saved: {0}", status.otherUnsaved.join(", "))}</p>}

      <h2>{t("Backups")}</h2>
      <p class="purpose">{t("A backup file is how a workspace moves between computers.")}</p>
      <p class="note backup-plain">{t("A backup file isn’t encrypted: anyone who has it can read your leads and notes. Keep it somewhere safe.")}</p>
      {saved && (
        <p class="note backup-saved" role="status">
          {openDownloads ? t("Saved “{0}” in your Downloads folder.", saved) : t("Your browser saved “{0}” with its downloads.", saved)}{" "}
          {openDownloads && (
            <button type="button" class="button" onClick={() => openDownloads()}>
              {t("Open folder")}
            </button>
          )}
        </p>
      )}
      <div class="row-actions">
        <button type="button" class="button" disabled={!usable} onClick={download}>
          {t("Download a backup")}
        </button>
        <label class={usable ? "button" : "button disabled"}>
          {t("Restore from a backup")}
          <input
            type="file"
            accept="application/json,.json"
            hidden
            disabled={!usable}
            onChange={(e) => {
              const file = e.currentTarget.files?.[0];
              e.currentTarget.value = "";
              if (file) void restore(file);
            }}
          />
        </label>
      </div>

      <h2>{t("Copies kept")}</h2>
      {archivesFailed && <p class="note danger">{t("The list of copies couldn’t be read.")}</p>}
      {archives && archives.stored.length + archives.local.length === 0 && (
        <div class="empty-state">
          <p>{t("No copies of this workspace have been kept.")}</p>
        </div>
      )}
      {archives && archives.stored.length + archives.local.length > 0 && (
        <ul class="row-list archive-list">
          {archives.stored.map((a) => (
            <li key={a.name}>
              <span class="tag">{a.tag}</span>
              <span>{timeText(a.savedAt)}</span>
              <span>{sizeText(a.bytes)}</span>
            </li>
          ))}
          {archives.local.map((a) => (
            <li key={a.key}>
              <span class="tag">{a.tag}</span>
              <span>{t("In this browser")}</span>
              <span>{timeText(a.at || null)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
