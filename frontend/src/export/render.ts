// Every page the program hands to someone else is drawn by Preact and turned
// into text here, so names, notes and anything else that came from outside
// are escaped in one place. No export writes markup by joining strings.

import type { VNode } from "preact";
import { renderToString } from "preact-render-to-string";

/** The markup of a component tree, text and attributes escaped. */
export function renderMarkup<P>(tree: VNode<P>): string {
  return renderToString(tree);
}
