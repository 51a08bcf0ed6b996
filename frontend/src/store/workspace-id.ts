/** The slug of a workspace name: lower case, accents removed, runs of other characters as "-". */
export function workspaceSlug(name: string): string {
  const slug = name
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 24);
  return slug || "workspace";
}

/** "ws_" + slug + "_" + the last five base-36 digits of the time; never one of `taken`. */
export function newWorkspaceId(name: string, now: number, taken: (id: string) => boolean = () => false): string {
  const slug = workspaceSlug(name);
  for (let t = now; ; t++) {
    const id = `ws_${slug}_${t.toString(36).slice(-5)}`;
    if (!taken(id)) return id;
  }
}
