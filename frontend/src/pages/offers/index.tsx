// The offers page: the cards of every offer, or one offer in the editor when
// the address names it ("?edit=<id>", or "?edit=new" for the new-offer form),
// so Back, links and the leave guard treat the editor as a place of its own.

import { queryParam } from "../../shell/router.ts";
import type { PageProps } from "../../shell/page-props.ts";
import { Editor } from "./Editor.tsx";
import { OfferList } from "./OfferList.tsx";
import "./offers.css";

export default function OffersPage({ query }: PageProps) {
  const edit = queryParam({ path: "/offers", query }, "edit");
  return edit ? <Editor key={edit} id={edit} /> : <OfferList />;
}
