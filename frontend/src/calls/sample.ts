// The call brief of a demonstration business: its nine factors say more
// than a real listing can, so the opening sentence and the offer follow the
// factor that is its biggest gap.

import { formatNumber, t } from "../i18n/i18n.ts";
import type { Goal } from "../offers/types.ts";
import { categoryWords, genericSentence } from "./gap.ts";

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}

function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

/** Mobile speed below this is the first thing said about a sample's website. */
const SLOW_MOBILE = 50;

function hasSite(b: Obj): boolean {
  return typeof b.website === "string" && b.website.trim() !== "";
}

function websiteSentence(b: Obj, name: string, one: string): string {
  if (!hasSite(b)) return t("I was looking at {0} online and couldn’t find a website for it — most people searching for a {1} nearby end up booking somewhere else.", name, one);
  const web = obj(b.web);
  const speed = num(web?.mobileSpeed);
  if (speed !== null && speed < SLOW_MOBILE) return t("I was looking at {0} and your website takes a while to load on phones — it scores {1} out of 100 for mobile speed.", name, Math.round(speed));
  if (web?.onlineBooking !== true) return t("I was looking at the website of {0} and couldn’t find a way to book online.", name);
  return t("I was looking at the website of {0} and had a couple of ideas for it.", name);
}

/** The opening sentence for a sample business whose biggest gap is `factor`. */
export function sampleGapSentence(b: Obj, factor: string): string {
  const name = typeof b.name === "string" ? b.name.trim() : "";
  const words = categoryWords(b.category);
  const rating = num(b.rating);
  const complaints = obj(b.sentiment)?.complaints;
  const complaint = Array.isArray(complaints) && typeof complaints[0] === "string" ? complaints[0].trim().toLowerCase() : "";
  switch (factor) {
    case "website":
      return websiteSentence(b, name, words.one);
    case "seo":
      return obj(b.seo)?.inMapPack === true
        ? t("I searched for a {1} nearby: {0} shows up on the map, but it ranks for only a few of the searches people around you make.", name, words.one)
        : t("I searched for a {1} nearby and {0} didn’t show up in the map results at the top of Google.", name, words.one);
    case "reviews":
      return t("I was looking at {0} online: it has fewer reviews than most {1} nearby, and people compare reviews before they pick one.", name, words.many);
    case "momentum":
      return t("I was looking at {0} online: it gets only a few new reviews a month, so the newest ones people see are getting old.", name);
    case "reputation":
      return rating !== null
        ? t("I was looking at {0} online: its {1}★ rating is a little below the other {2} nearby, and that’s often the first thing people compare.", name, formatNumber(rating, 1), words.many)
        : t("I was looking at {0} online and it has no rating yet, while the other {1} nearby do.", name, words.many);
    case "profile":
      return obj(b.profile)?.claimed === false
        ? t("I was looking at {0} on Google and noticed its business profile hasn’t been claimed yet, so anyone can suggest changes to it.", name)
        : t("I was looking at {0} on Google and its business profile is missing photos and details people check before they visit.", name);
    case "sentiment":
      return complaint
        ? t("I was reading the reviews of {0}, and a few of them mention {1} — that’s usually easy to turn around.", name, complaint)
        : t("I was reading the reviews of {0}, and the same complaints keep coming up.", name);
    case "pressure":
      return t("I was looking at {0} online, and a stronger competitor close by is taking a lot of the searches around you.", name);
    default:
      return genericSentence(b, words.many);
  }
}

/** What to pitch for a sample business's biggest gap. */
export function sampleGoal(b: Obj, factor: string): Goal {
  switch (factor) {
    case "website": {
      const speed = num(obj(b.web)?.mobileSpeed);
      return hasSite(b) && speed !== null && speed >= SLOW_MOBILE ? "booking" : "website";
    }
    case "seo":
    case "profile":
    case "pressure":
    case "demand":
      return "seo";
    case "reviews":
    case "reputation":
    case "momentum":
    case "sentiment":
      return "reviews";
    default:
      return "website";
  }
}
