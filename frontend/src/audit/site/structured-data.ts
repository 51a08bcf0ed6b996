// The structured data of a page: the schema types it declares (JSON-LD and
// microdata) and the postal addresses in it. JSON-LD is read with JSON.parse
// only, and the walk over it is bounded, so a huge or deeply nested block
// costs little.

export const TYPES_KEPT = 30;
/** Objects looked at per page: more is not a business's own data. */
const NODES_MAX = 5000;

type Obj = Record<string, unknown>;

export interface StructuredData {
  types: string[];
  addresses: string[];
}

/** "https://schema.org/Dentist" or "schema:Dentist" as "Dentist". */
export function typeName(value: string): string {
  const text = value.trim();
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf(":"), text.lastIndexOf("#"));
  return text.slice(cut + 1);
}

function postalAddress(o: Obj): string | null {
  const parts = ["streetAddress", "addressLocality", "postalCode", "addressRegion"]
    .map((k) => (typeof o[k] === "string" ? (o[k] as string).replace(/\s+/g, " ").trim() : ""))
    .filter((s) => s !== "");
  return parts.length > 0 && typeof o.streetAddress === "string" ? parts.join(", ") : null;
}

class Collector {
  readonly types: string[] = [];
  readonly addresses: string[] = [];
  private nodes = 0;

  addType(value: unknown): void {
    for (const v of Array.isArray(value) ? value : [value]) {
      if (typeof v !== "string" || this.types.length >= TYPES_KEPT) continue;
      const name = typeName(v);
      if (name && !this.types.includes(name)) this.types.push(name);
    }
  }

  walk(root: unknown): void {
    const stack: unknown[] = [root];
    while (stack.length > 0 && this.nodes < NODES_MAX) {
      const item = stack.pop();
      if (typeof item !== "object" || item === null) continue;
      this.nodes++;
      if (Array.isArray(item)) {
        for (let i = item.length - 1; i >= 0; i--) stack.push(item[i]);
        continue;
      }
      const o = item as Obj;
      this.addType(o["@type"]);
      const address = o["@type"] === "PostalAddress" ? postalAddress(o) : null;
      if (address && !this.addresses.includes(address)) this.addresses.push(address);
      for (const v of Object.values(o)) if (typeof v === "object" && v !== null) stack.push(v);
    }
  }
}

export function structuredData(doc: Document): StructuredData {
  const c = new Collector();
  for (const script of doc.querySelectorAll('script[type="application/ld+json" i]')) {
    try {
      c.walk(JSON.parse(script.textContent ?? ""));
    } catch {
      // A broken block says nothing; the page may have others.
    }
  }
  for (const el of doc.querySelectorAll("[itemtype]")) {
    c.addType((el.getAttribute("itemtype") ?? "").split(/\s+/).filter((s) => s !== ""));
  }
  return { types: c.types, addresses: c.addresses };
}
