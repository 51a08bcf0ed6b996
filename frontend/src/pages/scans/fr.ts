// French texts of the scans list, keyed by the English text they translate;
// merged into the interface's French catalogue.
export const SCANS_FR: Readonly<Record<string, string>> = {
  "All": "Toutes",
  "Running": "En cours",
  "Completed": "Terminée",
  "Failed": "Échouée",
  "Status": "Statut",
  "No scan with this status.": "Aucune analyse avec ce statut.",
  "No scans yet.": "Aucune analyse pour l’instant.",
  "Pick a place, a radius and the kinds of business you sell to: the scan finds them, checks their websites and ranks them by opportunity.":
    "Choisissez un lieu, un rayon et les types d’entreprises à qui vous vendez : l’analyse les trouve, vérifie leurs sites et les classe par opportunité.",
  "Found": "Trouvées",
  "Websites checked": "Sites vérifiés",
  "High opportunity": "Forte opportunité",
  "New": "Nouvelles",
  "{0} km around": "{0} km autour",
  "Finished {0}": "Terminée le {0}",
  "Started {0}": "Lancée le {0}",
  "Scan progress": "Avancement de l’analyse",
  "View {0} business": "Voir {0} entreprise",
  "View {0} businesses": "Voir {0} entreprises",
  "Retry scan": "Relancer l’analyse",
  "Re-scan": "Analyser à nouveau",
  "Scan the same area and categories again": "Analyser à nouveau la même zone et les mêmes catégories",
  "Stop": "Arrêter",
  "Stop this scan?": "Arrêter cette analyse ?",
  "You’ll keep the {0} businesses found so far; websites not checked yet stay unchecked.":
    "Vous gardez les {0} entreprises déjà trouvées ; les sites pas encore vérifiés restent non vérifiés.",
  "Stop scan": "Arrêter l’analyse",
  "Keep scanning": "Continuer l’analyse",
  "That didn’t work. Try again in a moment.": "Cela n’a pas marché. Réessayez dans un instant.",
  "Add the {0} high-opportunity businesses to the pipeline": "Ajouter les {0} entreprises à forte opportunité au pipeline",
};
