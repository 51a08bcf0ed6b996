// French texts of the lead pipeline.

export const PIPELINE_FR: Readonly<Record<string, string>> = {
  "New lead": "Nouveau prospect",
  "Researching": "En recherche",
  "Contacted": "Contacté",
  "Proposal sent": "Proposition envoyée",
  "Won": "Gagné",
  "Lost": "Perdu",
  "Review profile and qualify": "Examiner le profil et qualifier",
  "{0} added {1} to the pipeline": "{0} a ajouté {1} au pipeline",
  "{1} added {0} business to the pipeline": "{1} a ajouté {0} entreprise au pipeline",
  "{1} added {0} businesses to the pipeline": "{1} a ajouté {0} entreprises au pipeline",
  "{0} moved {1} to {2}": "{0} a déplacé {1} vers « {2} »",
  "emailed {0} at {1}": "e-mail envoyé à {0} chez {1}",
  "emailed {0}": "e-mail envoyé à {0}",
};
