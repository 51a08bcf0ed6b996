// Stat tiles: a few large figures with their labels. Outlined rather than
// filled, so they print the same with or without background graphics.

export interface Tile {
  label: string;
  value: string;
  /** The value's colour, already checked by the caller. */
  colour?: string;
}

export function StatTiles({ tiles }: { tiles: readonly Tile[] }) {
  return (
    <div class="fig-tiles">
      {tiles.map((tile) => (
        <div class="fig-tile">
          <div class="fig-tile-value" style={tile.colour ? { color: tile.colour } : undefined}>
            {tile.value}
          </div>
          <div class="fig-tile-label">{tile.label}</div>
        </div>
      ))}
    </div>
  );
}
