/** A Storage over a Map, with an optional size budget to act out a full browser store. */
export class MemoryStorage implements Storage {
  private map = new Map<string, string>();
  failWrites = false;
  constructor(private budgetChars = Infinity) {}
  get length(): number {
    return this.map.size;
  }
  clear(): void {
    this.map.clear();
  }
  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.map.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
  setItem(key: string, value: string): void {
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
