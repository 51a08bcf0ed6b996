// The local calendar day of a time as "YYYY-MM-DD": how daily statistics are
// keyed and what a date field holds.

export function localDay(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
