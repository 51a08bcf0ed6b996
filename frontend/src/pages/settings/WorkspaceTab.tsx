import { useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { app, toast } from "../../shell/app-context.ts";
import { storageErrorText } from "../../ui/errors.ts";
import { BrandingBlock } from "./BrandingBlock.tsx";

export function WorkspaceTab() {
  const { store, accounts } = app();
  const current = store.current.value;
  const [name, setName] = useState(current.doc.workspace.name);
  const [newName, setNewName] = useState("");
  const run = (work: Promise<unknown>) => work.catch((error: unknown) => toast(storageErrorText(error), "danger"));

  const rename = (e: Event) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (trimmed) void run(store.rename(current.id, trimmed).then(() => toast(t("Workspace renamed."))));
  };
  const create = (e: Event) => {
    e.preventDefault();
    const trimmed = newName.trim();
    if (!trimmed) return;
    setNewName("");
    void run(store.create(trimmed).then((id) => accounts.addWorkspace(id)));
  };
  const remove = (id: string, label: string) => {
    if (window.confirm(t("Remove the workspace “{0}”? Its saved files are kept in the archive.", label))) {
      const next = store.visibleDefinitions().find((d) => d.def.id !== id)?.def.id;
      void run(store.remove(id, next).then(() => accounts.forgetWorkspace(id)));
    }
  };

  return (
    <div class="form">
      <form onSubmit={rename} class="inline-form">
        <label>
          <span>{t("Workspace name")}</span>
          <input name="workspace-name" value={name} maxLength={80} onInput={(e) => setName(e.currentTarget.value)} />
        </label>
        <button type="submit" class="button primary">
          {t("Save")}
        </button>
      </form>
      <BrandingBlock workspaceId={current.id} />
      <h2>{t("Workspaces")}</h2>
      <ul class="row-list">
        {store.visibleDefinitions().map((d) => (
          <li key={d.def.id}>
            <span>{d.def.name || d.def.id}</span>
            {d.def.id === current.id ? (
              <em>{t("Current")}</em>
            ) : (
              <span class="row-actions">
                <button type="button" class="button" onClick={() => void run(store.switchTo(d.def.id))}>
                  {t("Open")}
                </button>
                <button type="button" class="button danger" onClick={() => remove(d.def.id, d.def.name)}>
                  {t("Remove")}
                </button>
              </span>
            )}
          </li>
        ))}
      </ul>
      <form onSubmit={create} class="inline-form">
        <label>
          <span>{t("New workspace")}</span>
          <input name="new-workspace" value={newName} maxLength={80} onInput={(e) => setNewName(e.currentTarget.value)} />
        </label>
        <button type="submit" class="button">
          {t("Create")}
        </button>
      </form>
    </div>
  );
}
