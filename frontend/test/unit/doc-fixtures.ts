import { emptyDocument, type WorkspaceDoc } from "../../src/store/document.ts";

export function validDoc(id = "ws_main_abcde", extra: Record<string, unknown> = {}): WorkspaceDoc {
  return { ...emptyDocument(id, "Main", "en"), ...extra } as WorkspaceDoc;
}

export function withBusinesses(doc: WorkspaceDoc, count: number, textPerBusiness = 40): WorkspaceDoc {
  const businesses: WorkspaceDoc["businesses"] = {};
  const order: string[] = [];
  for (let i = 0; i < count; i++) {
    const id = `b_${i}`;
    businesses[id] = {
      id,
      name: `Business ${i} — café ☕`,
      address: `${i} High Street`.padEnd(textPerBusiness, "·"),
      score: i % 101,
      tags: ["a", "b", i % 2 === 0 ? "even" : "odd"],
      website: i % 3 === 0 ? null : `https://b${i}.example`,
    };
    order.push(id);
  }
  return { ...doc, businesses, businessOrder: order };
}
