// Every technology we recognise, in the order they are looked for.

import { BOOKING, BUILDERS, SHOPS } from "./tech-sites.ts";
import type { TechSignature } from "./tech-signature.ts";
import { FONTS_AND_MEDIA, HOSTING, LIBRARIES, SERVERS } from "./tech-stack.ts";
import { ANALYTICS, MARKETING, SECURITY } from "./tech-tags.ts";

export const TECHNOLOGIES: readonly TechSignature[] = [
  ...BUILDERS, ...SHOPS, ...BOOKING, ...ANALYTICS, ...MARKETING, ...SECURITY, ...LIBRARIES, ...FONTS_AND_MEDIA, ...HOSTING, ...SERVERS,
];
