// The credit OpenStreetMap's licence asks for wherever its data is shown.
// The words stay the same in every language: they are the form the map's
// contributors ask for.

import "./OsmAttribution.css";

export const OSM_COPYRIGHT_URL = "https://www.openstreetmap.org/copyright";
export const OSM_CREDIT = "© OpenStreetMap contributors";

export function OsmAttribution({ lead }: { lead?: string }) {
  return (
    <p class="osm-attribution">
      {lead && <span>{lead} </span>}
      <a href={OSM_COPYRIGHT_URL} target="_blank" rel="noopener noreferrer">
        {OSM_CREDIT}
      </a>
    </p>
  );
}
