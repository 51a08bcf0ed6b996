// French texts of the home dashboard, keyed by the English text they
// translate; merged into the interface's French catalogue.
export const DASHBOARD_FR: Readonly<Record<string, string>> = {
  "Find your first leads": "Trouvez vos premiers prospects",
  "Scan an area: Brindlemoor finds the businesses around a place, checks their websites and ranks them by how much they need what you sell.":
    "Analysez une zone : Brindlemoor trouve les entreprises autour d’un lieu, vérifie leurs sites et les classe selon leur besoin de ce que vous vendez.",
  "Scans run": "Analyses lancées",
  "Businesses found": "Entreprises trouvées",
  "High-opportunity leads": "Prospects à forte opportunité",
  "{0} in the last 7 days": "{0} sur les 7 derniers jours",
  "All scans": "Toutes les analyses",
  "Work your {0} businesses": "Travailler vos {0} entreprises",
  "Leads": "Prospects",
  "{0} found": "{0} trouvées",
  "{0} high opportunity": "{0} à forte opportunité",
  "Activity": "Activité",
  "Best leads": "Meilleurs prospects",
  "All businesses": "Toutes les entreprises",
  "just now": "à l’instant",
  "{0} min ago": "il y a {0} min",
  "{0} h ago": "il y a {0} h",
  "yesterday": "hier",
};
