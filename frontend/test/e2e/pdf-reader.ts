// Reading a PDF the way a person would check it, with poppler's tools: how
// many pages, what text, and what colours where. Pages are rasterised to PPM,
// which Node reads without an image library, and kept as PNG for people.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface Pixels {
  width: number;
  height: number;
  /** RGB, 3 bytes a pixel, row by row. */
  data: Uint8Array;
}

export type Rgb = readonly [number, number, number];

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function pageCount(pdf: string): number {
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  const pages = /^Pages:\s+(\d+)/m.exec(info);
  if (!pages) throw new Error(`pdfinfo gave no page count for ${pdf}`);
  return Number(pages[1]);
}

/**
 * The text line by line as laid out on the page (so a heading's number stays
 * on its heading's line); pages are separated by form feeds.
 */
export function pdfText(pdf: string): string {
  return execFileSync("pdftotext", ["-layout", "-enc", "UTF-8", pdf, "-"], { encoding: "utf8" });
}

/** Every page as pixels at `dpi`. */
export function pagePixels(pdf: string, dpi = 50): Pixels[] {
  const dir = mkdtempSync(join(tmpdir(), "pdf-pixels-"));
  try {
    // PPM is what pdftoppm writes when asked for nothing else.
    execFileSync("pdftoppm", ["-r", String(dpi), pdf, join(dir, "page")]);
    return readdirSync(dir)
      .filter((f) => f.endsWith(".ppm"))
      .sort((a, b) => pageNumber(a) - pageNumber(b))
      .map((f) => parsePpm(readFileSync(join(dir, f))));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Keeps the pages as PNG files named `<prefix>-<n>.png`, for people to look at. */
export function savePngPages(pdf: string, prefix: string, dpi = 50): void {
  execFileSync("pdftoppm", ["-r", String(dpi), "-png", pdf, prefix]);
}

const pageNumber = (file: string) => Number(/-(\d+)\.ppm$/.exec(file)?.[1] ?? 0);

/** A binary PPM (P6, 8 bits a sample). */
export function parsePpm(bytes: Uint8Array): Pixels {
  let at = 0;
  const token = (): string => {
    for (;;) {
      while (at < bytes.length && /\s/.test(String.fromCharCode(bytes[at]!))) at++;
      if (bytes[at] !== 0x23) break; // "#": a comment to the end of the line
      while (at < bytes.length && bytes[at] !== 0x0a) at++;
    }
    const start = at;
    while (at < bytes.length && !/\s/.test(String.fromCharCode(bytes[at]!))) at++;
    return String.fromCharCode(...bytes.subarray(start, at));
  };
  const [magic, width, height, max] = [token(), Number(token()), Number(token()), Number(token())];
  if (magic !== "P6" || max !== 255 || !(width > 0) || !(height > 0)) throw new Error(`not an 8-bit P6 image (${magic} ${width}×${height}, max ${max})`);
  const data = bytes.subarray(at + 1, at + 1 + width * height * 3);
  if (data.length !== width * height * 3) throw new Error("the image ends early");
  return { width, height, data };
}

const near = (px: Pixels, i: number, rgb: Rgb, tolerance: number) =>
  Math.abs(px.data[i]! - rgb[0]) <= tolerance && Math.abs(px.data[i + 1]! - rgb[1]) <= tolerance && Math.abs(px.data[i + 2]! - rgb[2]) <= tolerance;

/**
 * The box of a block filled with one colour (within `tolerance` a channel):
 * the rows where the colour covers at least `share` of the page's width, and
 * the columns where it covers `share` of those rows. Stray pixels of the same
 * shade at the edges of text never add up to that, so they stay out.
 */
export function blockOf(px: Pixels, rgb: Rgb, share = 0.2, tolerance = 3): Box | null {
  const rows: number[] = [];
  for (let y = 0; y < px.height; y++) {
    let count = 0;
    for (let x = 0; x < px.width; x++) if (near(px, (y * px.width + x) * 3, rgb, tolerance)) count++;
    if (count >= share * px.width) rows.push(y);
  }
  if (rows.length === 0) return null;
  const [top, bottom] = [rows[0]!, rows[rows.length - 1]!];
  const columns: number[] = [];
  for (let x = 0; x < px.width; x++) {
    let count = 0;
    for (let y = top; y <= bottom; y++) if (near(px, (y * px.width + x) * 3, rgb, tolerance)) count++;
    if (count >= share * (bottom - top + 1)) columns.push(x);
  }
  return columns.length === 0 ? null : { left: columns[0]!, top, right: columns[columns.length - 1]!, bottom };
}

/** How many pixels of a colour lie inside a box (the whole page without one). */
export function countColour(px: Pixels, rgb: Rgb, box?: Box, tolerance = 4): number {
  const b = box ?? { left: 0, top: 0, right: px.width - 1, bottom: px.height - 1 };
  let count = 0;
  for (let y = b.top; y <= b.bottom; y++) for (let x = b.left; x <= b.right; x++) if (near(px, (y * px.width + x) * 3, rgb, tolerance)) count++;
  return count;
}

export function hexRgb(hex: string): Rgb {
  const n = Number.parseInt(hex.replace(/^#/, ""), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}
