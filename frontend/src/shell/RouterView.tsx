import type { ComponentType } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n/i18n.ts";
import { app, toast } from "./app-context.ts";
import { currentMatch } from "./current-route.ts";
import { location, restoreAddress } from "./navigation.ts";
import { loadedPage, loadPage } from "./page-loader.ts";
import { focusNewPage } from "./page-focus.ts";
import type { PageProps } from "./pages.ts";
import { matchRoute, type Location, type Match } from "./router.ts";

interface Shown {
  loc: Location;
  match: Match;
  Page: ComponentType<PageProps>;
}

function shownFor(loc: Location, embed: boolean): Shown | null {
  const match = matchRoute(loc.path, { embed });
  const Page = loadedPage(match.route.page);
  return Page ? { loc, match, Page } : null;
}

/**
 * Shows the page of the current location. A page whose chunk fails to load
 * leaves the previous page on screen and puts its address back.
 */
export function RouterView() {
  const { embed } = app();
  const loc = location.value;
  const [shown, setShown] = useState<Shown | null>(() => shownFor(loc, embed));
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    const ready = shownFor(loc, embed);
    if (ready) {
      setShown(ready);
      setFailed(false);
      return;
    }
    let live = true;
    const match = matchRoute(loc.path, { embed });
    loadPage(match.route.page).then(
      (Page) => {
        if (!live) return;
        setShown({ loc, match, Page });
        setFailed(false);
      },
      () => {
        if (!live) return;
        if (shown) {
          restoreAddress(shown.loc);
          toast(t("This page couldn’t be loaded. Try again in a moment."), "danger");
        } else setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [loc.path, loc.query]);

  // Before the frame is painted, so the new page never shows the previous page's title.
  useLayoutEffect(() => {
    if (shown) {
      currentMatch.value = shown.match;
      document.title = `${t(shown.match.route.title)} · Brindlemoor`;
    }
  }, [shown]);

  // A change of page, not of its query (tabs, filters), moves focus to the new page; the first page keeps the browser's.
  const focusedPath = useRef(shown?.loc.path ?? null);
  useEffect(() => {
    if (!shown || shown.loc.path === focusedPath.current) return;
    const first = focusedPath.current === null;
    focusedPath.current = shown.loc.path;
    if (!first) focusNewPage();
  }, [shown]);

  if (failed) {
    return (
      <section class="page">
        <p class="note danger">{t("This page couldn’t be loaded. Try again in a moment.")}</p>
      </section>
    );
  }
  if (!shown) return <div class="page-loading" aria-busy="true" />;
  const { Page, match } = shown;
  return <Page key={match.route.pattern + JSON.stringify(match.params)} params={match.params} query={shown.loc.query} />;
}
