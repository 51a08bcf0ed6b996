// How the interface benches state a series of runs: the median and the worst,
// and a figure beside its peer's as a ratio.

export function median(xs: readonly number[]): number {
  if (xs.length === 0) return NaN;
  return [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
}

/** "median 123 ms, worst 150 ms (7 runs)". */
export function spread(xs: readonly number[]): string {
  return `median ${median(xs).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms (${xs.length} runs)`;
}

/** How many times the peer's median the figure's median is. */
export function ratio(figure: readonly number[], peer: readonly number[]): string {
  return `${(median(figure) / median(peer)).toFixed(1)}×`;
}

export function kilobytes(bytes: number): string {
  return `${(bytes / 1024).toFixed(1)} KB`;
}
