import { PageMemoryStorage } from "../../src/shell/embed.ts";

/** A Storage over a Map, with an optional size budget to act out a full browser store. */
export class MemoryStorage extends PageMemoryStorage {
  failWrites = false;
  constructor(private budgetChars = Infinity) {
    super();
  }
  override setItem(key: string, value: string): void {
    let used = 0;
    for (const [k, v] of this.map) if (k !== key) used += k.length + v.length;
    if (this.failWrites || used + key.length + value.length > this.budgetChars) {
      const error = new Error("The quota has been exceeded.");
      error.name = "QuotaExceededError";
      throw error;
    }
    this.map.set(key, String(value));
  }
}
