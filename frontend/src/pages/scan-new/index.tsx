import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { lang, t } from "../../i18n/i18n.ts";
import { clock } from "../../lib/clock.ts";
import { CATEGORIES, type Place } from "../../scan/records.ts";
import { ScanInputError, MAX_RADIUS_KM } from "../../scan/engine.ts";
import { placeSearch } from "../../scan/place-service.ts";
import { PlaceSearchError } from "../../scan/place-search.ts";
import type { Provider } from "../../scan/engine.ts";
import { scanEngine } from "../../scan/service.ts";
import { prefs, setPrefs } from "../../shell/prefs.ts";
import { OsmAttribution } from "../../ui/OsmAttribution.tsx";
import { app } from "../../shell/app-context.ts";
import { navigate } from "../../shell/navigation.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";
import "../scan/scan.css";

const PRESETS = [0.5, 1, 2, 3, 5];
const TYPING_PAUSE_MS = 300;

function searchFailure(code: PlaceSearchError["code"]): string {
  switch (code) {
    case "offline":
      return t("You’re offline. Reconnect to search for places.");
    case "rate_limited":
      return t("The place search is busy. Wait a few seconds and try again.");
    case "unavailable":
      return t("The place search didn’t answer properly. Try again in a moment.");
    default:
      return t("Couldn’t reach the place search. Check your connection and try again.");
  }
}

function PlacePicker({ chosen, onChoose, initialText }: { chosen: Place | null; onChoose(place: Place | null): void; initialText: string }) {
  const [text, setText] = useState(initialText);
  const [results, setResults] = useState<Place[]>([]);
  const [state, setState] = useState<"idle" | "searching" | "done">("idle");
  const [error, setError] = useState("");
  const latest = useRef<AbortController | null>(null);

  useEffect(() => {
    latest.current?.abort();
    setError("");
    if (text.trim().length < 2) {
      setResults([]);
      setState("idle");
      return;
    }
    const controller = new AbortController();
    latest.current = controller;
    const timer = clock().setTimeout(() => {
      setState("searching");
      placeSearch()
        .search(text, { lang: lang.value, signal: controller.signal })
        .then(
          (places) => {
            if (controller.signal.aborted) return;
            setResults(places);
            setState("done");
          },
          (e: unknown) => {
            if (controller.signal.aborted) return;
            setResults([]);
            setState("done");
            setError(e instanceof PlaceSearchError ? searchFailure(e.code) : searchFailure("network"));
          },
        );
    }, TYPING_PAUSE_MS);
    return () => {
      clock().clearTimeout(timer);
      controller.abort();
    };
  }, [text]);

  const [active, setActive] = useState(-1);
  const [open, setOpen] = useState(true);
  const change = useRef<HTMLButtonElement>(null);
  const picked = useRef(false);
  useEffect(() => {
    setActive(-1);
    setOpen(true);
  }, [results]);
  // After a pick the list is gone; focus goes to the control that undoes it rather than to the page.
  useEffect(() => {
    if (chosen && picked.current) change.current?.focus();
    picked.current = false;
  }, [chosen]);

  const pick = (p: Place) => {
    picked.current = true;
    onChoose(p);
  };
  const shown = open && results.length > 0;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      if (results.length === 0) return;
      e.preventDefault();
      setOpen(true);
      const step = e.key === "ArrowDown" ? 1 : -1;
      setActive((i) => (!shown ? (step > 0 ? 0 : results.length - 1) : (i + step + results.length) % results.length));
    } else if (e.key === "Enter" && shown && active >= 0) {
      e.preventDefault();
      pick(results[active]!);
    } else if (e.key === "Escape" && shown) {
      e.preventDefault();
      setOpen(false);
      setActive(-1);
    }
  };

  if (chosen) {
    return (
      <div class="scan-place-chosen">
        <div>
          <strong>{chosen.name}</strong>
          {chosen.sub && <span class="scan-muted"> · {chosen.sub}</span>}
        </div>
        <button type="button" class="button" ref={change} onClick={() => onChoose(null)}>
          {t("Change place")}
        </button>
      </div>
    );
  }
  return (
    <div class="scan-place-picker">
      <input
        name="place"
        type="search"
        role="combobox"
        autocomplete="off"
        placeholder={t("Town, neighbourhood or address")}
        aria-label={t("Place to scan")}
        aria-autocomplete="list"
        aria-expanded={shown}
        aria-controls="scan-place-results"
        aria-activedescendant={shown && active >= 0 ? `scan-place-${active}` : undefined}
        value={text}
        onInput={(e) => setText((e.target as HTMLInputElement).value)}
        onKeyDown={onKeyDown}
      />
      {state === "searching" && <p class="scan-muted">{t("Searching…")}</p>}
      {error && (
        <p class="scan-error" role="alert">
          {error}
        </p>
      )}
      {state === "done" && !error && results.length === 0 && <p class="scan-muted">{t("No place matches “{0}”. Try a town name or a fuller address.", text.trim())}</p>}
      <ul id="scan-place-results" class="scan-place-results" role="listbox" aria-label={t("Places found")} hidden={!shown}>
        {shown &&
          results.map((p, i) => (
            <li
              key={p.id}
              id={`scan-place-${i}`}
              role="option"
              aria-selected={i === active}
              class={i === active ? "active" : undefined}
              // Keeps focus in the search box, where the keys work.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => pick(p)}
            >
              <strong>{p.name}</strong>
              {p.sub && <span class="scan-muted">{p.sub}</span>}
            </li>
          ))}
      </ul>
    </div>
  );
}

/** The city given when the workspace was made, until the workspace has a scan: the first search is for it. */
function onboardingCity(): string {
  const { store } = app();
  const { id, doc } = store.current.value;
  if (doc.scans.length > 0) return "";
  const city = store.definitions.value.find((d) => d.def.id === id)?.def.city;
  return typeof city === "string" ? city.trim() : "";
}

export default function NewScanPage() {
  const [place, setPlace] = useState<Place | null>(null);
  const [radius, setRadius] = useState(2);
  const [chosen, setChosen] = useState<string[]>([]);
  const [title, setTitle] = useState("");
  const [problem, setProblem] = useState("");
  const providers = useMemo(() => scanEngine().providers, []);
  const firstCity = useMemo(onboardingCity, []);
  const configured = providers.length > 0;
  const remembered = prefs.value.scanSource as Provider;
  const [provider, setProvider] = useState<Provider | undefined>(providers.includes(remembered) ? remembered : providers[0]);
  const chooseProvider = (p: Provider) => {
    setProvider(p);
    setPrefs({ scanSource: p });
  };

  const toggle = (id: string) => setChosen((list) => (list.includes(id) ? list.filter((c) => c !== id) : [...list, id]));

  const startScan = (e: Event) => {
    e.preventDefault();
    setProblem("");
    if (!place) {
      setProblem(t("Pick a place to scan around first."));
      return;
    }
    try {
      const id = scanEngine().start({ place, radiusKm: radius, unit: "km", categories: chosen, title, ...(provider ? { provider } : {}) });
      navigate(`/scans/${id}`);
    } catch (error) {
      setProblem(error instanceof ScanInputError ? error.message : t("The scan couldn’t start. Try again."));
    }
  };

  return (
    <section class="page scan-new">
      <PageHeader purpose={t("Pick a place, a radius and business categories to scan an area.")} />
      {!configured && (
        <div class="notice scan-not-configured" role="status">
          <strong>{t("Discovery isn’t configured in this build")}</strong>
          <p>{t("Finding businesses needs Brindlemoor’s server, and this copy has no address for it, so scans will stop with “Scans aren’t switched on yet”.")}</p>
        </div>
      )}
      <form class="scan-form" onSubmit={startScan}>
        <fieldset>
          <legend>{t("Place")}</legend>
          <PlacePicker chosen={place} onChoose={setPlace} initialText={firstCity} />
        </fieldset>
        <fieldset>
          <legend>{t("Search radius")}</legend>
          <div class="scan-radius">
            <input
              name="radius"
              type="range"
              min={0.5}
              max={MAX_RADIUS_KM}
              step={0.5}
              value={radius}
              aria-label={t("Search radius")}
              onInput={(e) => setRadius(Number((e.target as HTMLInputElement).value))}
            />
            <output>{t("{0} km", radius)}</output>
          </div>
          <div class="scan-presets">
            {PRESETS.map((km) => (
              <button type="button" key={km} class={`button${km === radius ? " primary" : ""}`} aria-pressed={km === radius} onClick={() => setRadius(km)}>
                {t("{0} km", km)}
              </button>
            ))}
          </div>
          <p class="scan-muted">{t("Real scans cover up to {0} km, to keep each search light.", MAX_RADIUS_KM)}</p>
        </fieldset>
        <fieldset>
          <legend>
            {t("Categories")} <span class="scan-muted">{chosen.length > 0 && t("({0} chosen)", chosen.length)}</span>
          </legend>
          <div class="scan-categories">
            {CATEGORIES.map((c) => {
              const on = chosen.includes(c.id);
              return (
                <button
                  type="button"
                  key={c.id}
                  data-category={c.id}
                  class={`scan-category${on ? " on" : ""}`}
                  style={{ "--category-colour": c.colour }}
                  aria-pressed={on}
                  onClick={() => toggle(c.id)}
                >
                  <span class="scan-emoji" aria-hidden="true">
                    {c.emoji}
                  </span>
                  {t(c.label)}
                </button>
              );
            })}
          </div>
        </fieldset>
        {providers.length > 1 && (
          <fieldset class="scan-sources">
            <legend>{t("Find businesses with")}</legend>
            {providers.map((p) => (
              <label key={p} class="scan-source">
                <input type="radio" name="source" value={p} checked={provider === p} onChange={() => chooseProvider(p)} />
                <span>
                  <strong>{p === "osm" ? t("OpenStreetMap") : t("Brindlemoor’s listing search")}</strong>
                  <span class="scan-muted">
                    {p === "osm"
                      ? t("Free map data: websites, phones, opening hours and social links. No ratings or reviews.")
                      : t("Business listings with ratings and reviews, through Brindlemoor’s server.")}
                  </span>
                </span>
              </label>
            ))}
          </fieldset>
        )}
        <fieldset>
          <legend>{t("Title (optional)")}</legend>
          <input name="title" type="text" maxLength={120} value={title} placeholder={t("Named after the categories and the place")} onInput={(e) => setTitle((e.target as HTMLInputElement).value)} />
        </fieldset>
        {problem && (
          <p class="scan-error" role="alert">
            {problem}
          </p>
        )}
        {provider === "osm" && <OsmAttribution lead={t("Businesses are found on OpenStreetMap, the free map anyone can improve.")} />}
        <div class="row-actions">
          <button type="submit" class="button primary" name="start-scan">
            {t("Start scan")}
          </button>
          <a class="button" href="#/scans">
            {t("Cancel")}
          </a>
        </div>
      </form>
    </section>
  );
}
