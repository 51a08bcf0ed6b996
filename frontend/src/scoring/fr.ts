// French texts of opportunity scoring, keyed by the English text they
// translate; merged into the interface's French catalogue.
export const SCORING_FR: Readonly<Record<string, string>> = {
  "Imported from your file, so it isn’t scored yet: ratings, reviews and website checks aren’t in it.":
    "Importée depuis votre fichier, donc pas encore notée : les notes, les avis et les vérifications du site web n’y figurent pas.",
  "Imported from your file, so it isn’t scored yet: ratings, reviews and website checks aren’t in it. Run a website check before you pitch it.":
    "Importée depuis votre fichier, donc pas encore notée : les notes, les avis et les vérifications du site web n’y figurent pas. Vérifiez son site web avant de la démarcher.",
  "Not scored: your file has no ratings, reviews or website checks": "Non notée : votre fichier ne contient ni notes, ni avis, ni vérifications de site web",
};
