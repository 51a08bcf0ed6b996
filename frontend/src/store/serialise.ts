// Writes the workspace document as JSON, reusing the text of every object it
// has written before. A document of thousands of businesses changes a few of
// them per edit, so saving costs in proportion to the change, not the size.
// Correct only because documents are never changed in place (they are frozen).

const WIDE_OBJECT = 64;

export class Serialiser {
  private cache = new WeakMap<object, string>();

  private value(v: unknown): string | undefined {
    if (typeof v !== "object" || v === null) return JSON.stringify(v);
    const hit = this.cache.get(v);
    if (hit !== undefined) return hit;
    let text: string | undefined;
    if (!Array.isArray(v) && !hasToJSON(v) && Object.keys(v).length > WIDE_OBJECT) text = this.members(v as Record<string, unknown>);
    else text = JSON.stringify(v);
    if (text !== undefined) this.cache.set(v, text);
    return text;
  }

  private members(obj: Record<string, unknown>): string {
    // Appending (rather than joining) lets the engine link the cached pieces
    // instead of copying 20 MB on every save; the writer copies once.
    let out = "";
    for (const key of Object.keys(obj)) {
      const member = obj[key];
      let text: string | undefined;
      if (typeof member === "object" && member !== null) {
        text = this.cache.get(member);
        if (text === undefined) {
          text = JSON.stringify(member);
          if (text !== undefined) this.cache.set(member, text);
        }
      } else {
        text = JSON.stringify(member);
      }
      if (text !== undefined) out += (out === "" ? "" : ",") + JSON.stringify(key) + ":" + text;
    }
    return "{" + out + "}";
  }

  /** The same text as JSON.stringify(doc). */
  serialise(doc: object): string {
    if (hasToJSON(doc)) return JSON.stringify(doc);
    let out = "";
    for (const key of Object.keys(doc)) {
      const text = this.value((doc as Record<string, unknown>)[key]);
      if (text !== undefined) out += (out === "" ? "" : ",") + JSON.stringify(key) + ":" + text;
    }
    return "{" + out + "}";
  }
}

function hasToJSON(v: object): boolean {
  return typeof (v as { toJSON?: unknown }).toJSON === "function";
}
