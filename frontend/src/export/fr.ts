// French texts of opening and exporting pages, keyed by the English text they
// translate; merged into the interface's French catalogue.
export const EXPORT_FR: Readonly<Record<string, string>> = {
  "Couldn’t open the page": "Impossible d’ouvrir la page",
  "This page is too large to open in the browser. Export it as a file instead.": "Cette page est trop grande pour s’ouvrir dans le navigateur. Exportez-la plutôt dans un fichier.",
  "Brindlemoor couldn’t save the page to open it. Check the free space on this computer, then try again.": "Brindlemoor n’a pas pu enregistrer la page pour l’ouvrir. Vérifiez l’espace libre sur cet ordinateur, puis réessayez.",
  "Windows didn’t open a browser for the page. Export it as a file instead.": "Windows n’a ouvert aucun navigateur pour la page. Exportez-la plutôt dans un fichier.",
  "This computer didn’t open a browser for the page. Export it as a file instead.": "Cet ordinateur n’a ouvert aucun navigateur pour la page. Exportez-la plutôt dans un fichier.",
  "This page couldn’t be opened.": "Cette page n’a pas pu être ouverte.",
  "Opening pages in the browser needs the latest Brindlemoor Windows app.": "Ouvrir des pages dans le navigateur demande la dernière version de l’application Windows de Brindlemoor.",
  "Opening pages in the browser needs the latest Brindlemoor desktop app.": "Ouvrir des pages dans le navigateur demande la dernière version de l’application de bureau de Brindlemoor.",
};
