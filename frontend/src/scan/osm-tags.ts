// Which OpenStreetMap tags find each business category. Mappers describe one
// kind of business in several ways (a dentist is tagged as an amenity by
// some and as healthcare by others), so each category lists every form in
// common use; a place that matches several categories keeps the most
// specific one, as every other discovery source does.

import { CATEGORY_PRECEDENCE, type CategoryId } from "./records.ts";

/**
 * One tag form: `key` has `value`, and, when `also` is given, that second
 * tag holds too. `list` marks keys whose value is a ";"-separated list, where
 * any item may match.
 */
export interface TagForm {
  key: string;
  value: string;
  list?: boolean;
  also?: { key: string; value: string; list?: boolean };
}

const tag = (key: string, value: string): TagForm => ({ key, value });

export const CATEGORY_TAGS: Readonly<Record<CategoryId, readonly TagForm[]>> = Object.freeze({
  dentist: [tag("amenity", "dentist"), tag("healthcare", "dentist")],
  restaurant: [tag("amenity", "restaurant")],
  cafe: [tag("amenity", "cafe")],
  gym: [tag("leisure", "fitness_centre")],
  salon: [tag("shop", "hairdresser")],
  spa: [tag("leisure", "spa"), { key: "shop", value: "beauty", also: { key: "beauty", value: "spa", list: true } }, tag("amenity", "spa")],
  auto: [tag("shop", "car_repair")],
  plumber: [tag("craft", "plumber")],
  hvac: [tag("craft", "hvac"), tag("craft", "heating_engineer")],
  roofing: [tag("craft", "roofer")],
  law: [tag("office", "lawyer")],
  realestate: [tag("office", "estate_agent")],
  vet: [tag("amenity", "veterinary")],
  clinic: [tag("amenity", "clinic"), tag("amenity", "doctors"), tag("healthcare", "clinic"), tag("healthcare", "doctor")],
  chiro: [tag("healthcare", "chiropractor"), { key: "healthcare:speciality", value: "chiropractic", list: true }],
  bakery: [tag("shop", "bakery")],
  retail: [tag("shop", "boutique"), tag("shop", "clothes")],
  hotel: [tag("tourism", "hotel"), tag("tourism", "guest_house")],
});

/** The keys that say what a business is; a lifecycle prefix on one of them means the business has gone. */
export const MAIN_KEYS: readonly string[] = [...new Set(Object.values(CATEGORY_TAGS).flatMap((forms) => forms.map((f) => f.key)))];

export type Tags = Readonly<Record<string, unknown>>;

function holds(tags: Tags, key: string, value: string, list: boolean | undefined): boolean {
  const v = tags[key];
  if (typeof v !== "string") return false;
  if (!list) return v === value;
  return v.split(";").some((item) => item.trim() === value);
}

export function matchesForm(tags: Tags, form: TagForm): boolean {
  if (!holds(tags, form.key, form.value, form.list)) return false;
  return !form.also || holds(tags, form.also.key, form.also.value, form.also.list);
}

/** The tag forms by the key they test first: a map object is only checked against forms whose key it has. */
const FORMS_BY_KEY: ReadonlyMap<string, ReadonlyArray<{ form: TagForm; category: CategoryId }>> = (() => {
  const byKey = new Map<string, Array<{ form: TagForm; category: CategoryId }>>();
  for (const category of CATEGORY_PRECEDENCE) {
    for (const form of CATEGORY_TAGS[category]) {
      const list = byKey.get(form.key) ?? [];
      list.push({ form, category });
      byKey.set(form.key, list);
    }
  }
  return byKey;
})();

const RANK: ReadonlyMap<string, number> = new Map(CATEGORY_PRECEDENCE.map((id, i) => [id, i]));

/**
 * The category a map object belongs to among `wanted`, or null: the most
 * specific of the categories whose tag forms it matches.
 */
export function categoryOfTags(tags: Tags, wanted: ReadonlySet<string>): CategoryId | null {
  let best: CategoryId | null = null;
  // Walking the object's own keys is far cheaper than asking it for keys it mostly lacks.
  for (const key in tags) best = betterCategory(tags, key, wanted, best);
  return best;
}

/** `best`, or a more specific wanted category that the forms of `key` give the object: one step of categoryOfTags. */
export function betterCategory(tags: Tags, key: string, wanted: ReadonlySet<string>, best: CategoryId | null): CategoryId | null {
  const forms = FORMS_BY_KEY.get(key);
  if (!forms) return best;
  let bestRank = best === null ? Number.POSITIVE_INFINITY : RANK.get(best)!;
  for (const { form, category } of forms) {
    const rank = RANK.get(category)!;
    if (rank < bestRank && wanted.has(category) && matchesForm(tags, form)) {
      best = category;
      bestRank = rank;
    }
  }
  return best;
}
