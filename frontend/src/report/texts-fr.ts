// French texts of the market report's statistics texts, keyed by the English
// text they translate. French puts a narrow no-break space (U+202F) before
// ; : ! ? as its numbers do between thousands; written as \u202f to stay visible.

export const REPORT_TEXTS_FR: Readonly<Record<string, string>> = {
  // Numbers and shared sentences
  "{0} km": "{0} km",
  "{0} km ({1} mi)": "{0} km ({1} mi)",
  "Internal": "Interne",
  "the client": "le client",
  "businesses": "entreprises",
  "{0} and {1}": "{0} et {1}",
  "The {0} rated business averages {1}★.": "Sur {0} entreprise notée, la note moyenne est de {1}★.",
  "The {0} rated businesses average {1}★.": "Sur {0} entreprises notées, la note moyenne est de {1}★.",
  "{0} have fewer than {1} reviews, {2} none yet.": "{0} ont moins de {1} avis, dont {2} sans aucun avis.",
  "{0} is rated under 4★.": "{0} est notée moins de 4★.",
  "{0} are rated under 4★.": "{0} sont notées moins de 4★.",
  "Homepages weren’t checked — the website check runs in the Brindlemoor Windows app.":
    "Les pages d’accueil n’ont pas été vérifiées — la vérification des sites se fait dans l’application Windows de Brindlemoor.",
  "Homepages weren’t checked — the website check runs in the Brindlemoor desktop app.":
    "Les pages d’accueil n’ont pas été vérifiées — la vérification des sites se fait dans l’application de bureau de Brindlemoor.",
  "Homepage checked: {0} — {1} didn’t load, {2} without HTTPS, {3} without a mobile viewport tag.":
    "Page d’accueil vérifiée\u202f: {0} — échec de chargement\u202f: {1}, sans HTTPS\u202f: {2}, sans balise viewport mobile\u202f: {3}.",
  "Homepages checked: {0} — {1} didn’t load, {2} without HTTPS, {3} without a mobile viewport tag.":
    "Pages d’accueil vérifiées\u202f: {0} — échec de chargement\u202f: {1}, sans HTTPS\u202f: {2}, sans balise viewport mobile\u202f: {3}.",
  "No online booking found on {0} of {1}.": "Aucune réservation en ligne trouvée\u202f: {0} sur {1}.",
  "{0} homepage still shows a copyright notice two or more years old.":
    "{0} page d’accueil affiche encore une mention de copyright vieille de deux ans ou plus.",
  "{0} homepages still show a copyright notice two or more years old.":
    "{0} pages d’accueil affichent encore une mention de copyright vieille de deux ans ou plus.",
  "{0} list no website, {1} have no opening hours and {2} no phone number on their listing.":
    "{0} n’indiquent aucun site web, {1} aucun horaire d’ouverture et {2} aucun numéro de téléphone sur leur fiche.",
  "The strongest leads to approach first are {0}.": "Les prospects les plus solides à approcher en premier sont {0}.",

  // Real markets
  "The imported list has {0} {1}.": "La liste importée compte {0} {1}.",
  "We found {0} {1} within {2} of {3}.": "Nous avons trouvé {0} {1} à moins de {2} de {3}.",
  "{0} business scores as a high-opportunity lead for {1} on these facts.":
    "{0} entreprise ressort comme prospect à fort potentiel pour {1} sur la base de ces faits.",
  "{0} businesses score as high-opportunity leads for {1} on these facts.":
    "{0} entreprises ressortent comme prospects à fort potentiel pour {1} sur la base de ces faits.",
  "The listings don’t include ratings, reviews or search rankings, so this analysis leaves them out.":
    "Les fiches n’indiquent ni notes, ni avis, ni classement de recherche\u202f: cette analyse les laisse donc de côté.",
  "{0}: {1}": "{0}\u202f: {1}",
  "An imported list covers no scan area, so area statistics such as population and income aren’t included.":
    "Une liste importée ne couvre aucune zone d’analyse\u202f: les statistiques de zone comme la population et les revenus n’y figurent donc pas.",
  "{0} covers about {1} km² inside the scan radius. Area statistics such as population and income aren’t available for real markets.":
    "{0} couvre environ {1} km² dans le rayon d’analyse. Les statistiques de zone comme la population et les revenus ne sont pas disponibles pour les marchés réels.",
  "Only rows with coordinates in the file are plotted. The map shows positions only, without a street basemap.":
    "Seules les lignes du fichier qui ont des coordonnées sont placées. La carte montre uniquement les positions, sans fond de plan des rues.",
  "Businesses are plotted at their listed coordinates around {0}. The map shows positions only, without a street basemap.":
    "Les entreprises sont placées à leurs coordonnées référencées autour de {0}. La carte montre uniquement les positions, sans fond de plan des rues.",
  "Competitor strength — ratings, review counts and search rankings — isn’t in the listings. Each business’s profile lists its nearest competitors in the same category, by distance.":
    "La force des concurrents — notes, nombre d’avis et classement de recherche — ne figure pas dans les fiches. Le profil de chaque entreprise liste ses concurrents les plus proches dans la même catégorie, par distance.",
  "Search rankings aren’t in the listings. Each business’s profile lists its nearest competitors in the same category, by distance.":
    "Le classement de recherche ne figure pas dans les fiches. Le profil de chaque entreprise liste ses concurrents les plus proches dans la même catégorie, par distance.",
  "Density needs a scan area, and an imported list doesn’t cover one.":
    "La densité demande une zone d’analyse, et une liste importée n’en couvre aucune.",
  "Density averages {0} listed businesses per km². Listing coverage varies from street to street, so treat this as a lower bound.":
    "La densité moyenne est de {0} entreprises référencées par km². La couverture des fiches varie d’une rue à l’autre\u202f: considérez ce chiffre comme un minimum.",
  "Of {0} businesses, {1} are high, {2} medium and {3} low opportunity (average score {4}).":
    "Sur {0} entreprises, {1} présentent un fort potentiel, {2} un potentiel moyen et {3} un faible potentiel (score moyen {4}).",
  "For real businesses the score uses only facts: their listing (website, opening hours, phone, address, rating and number of reviews), a check of their homepage in the Windows app (whether it loads, HTTPS, mobile layout, load time, title and description, platform, booking, social links, copyright year) and, where it was run, the website audit (speed on phones, security, search basics, contact options, email setup, visitor analytics, accessibility). Facts not checked yet count as typical, never as good or bad.":
    "Pour les entreprises réelles, le score n’utilise que des faits\u202f: leur fiche (site web, horaires d’ouverture, téléphone, adresse, note et nombre d’avis), une vérification de leur page d’accueil dans l’application Windows (chargement, HTTPS, affichage mobile, temps de chargement, titre et description, plateforme, réservation, liens sociaux, année du copyright) et, lorsqu’il a été lancé, l’audit du site web (vitesse sur mobile, sécurité, bases du référencement, moyens de contact, configuration des e-mails, mesure d’audience, accessibilité). Les faits pas encore vérifiés comptent comme typiques, jamais comme bons ou mauvais.",
  "For real businesses the score uses only facts: their listing (website, opening hours, phone, address, rating and number of reviews), a check of their homepage in the desktop app (whether it loads, HTTPS, mobile layout, load time, title and description, platform, booking, social links, copyright year) and, where it was run, the website audit (speed on phones, security, search basics, contact options, email setup, visitor analytics, accessibility). Facts not checked yet count as typical, never as good or bad.":
    "Pour les entreprises réelles, le score n’utilise que des faits\u202f: leur fiche (site web, horaires d’ouverture, téléphone, adresse, note et nombre d’avis), une vérification de leur page d’accueil dans l’application de bureau (chargement, HTTPS, affichage mobile, temps de chargement, titre et description, plateforme, réservation, liens sociaux, année du copyright) et, lorsqu’il a été lancé, l’audit du site web (vitesse sur mobile, sécurité, bases du référencement, moyens de contact, configuration des e-mails, mesure d’audience, accessibilité). Les faits pas encore vérifiés comptent comme typiques, jamais comme bons ou mauvais.",
  "For real businesses the score uses only facts: their listing (website, opening hours, phone, address), a check of their homepage in the Windows app (whether it loads, HTTPS, mobile layout, load time, title and description, platform, booking, social links, copyright year) and, where it was run, the website audit (speed on phones, security, search basics, contact options, email setup, visitor analytics, accessibility). Facts not checked yet count as typical, never as good or bad.":
    "Pour les entreprises réelles, le score n’utilise que des faits\u202f: leur fiche (site web, horaires d’ouverture, téléphone, adresse), une vérification de leur page d’accueil dans l’application Windows (chargement, HTTPS, affichage mobile, temps de chargement, titre et description, plateforme, réservation, liens sociaux, année du copyright) et, lorsqu’il a été lancé, l’audit du site web (vitesse sur mobile, sécurité, bases du référencement, moyens de contact, configuration des e-mails, mesure d’audience, accessibilité). Les faits pas encore vérifiés comptent comme typiques, jamais comme bons ou mauvais.",
  "For real businesses the score uses only facts: their listing (website, opening hours, phone, address), a check of their homepage in the desktop app (whether it loads, HTTPS, mobile layout, load time, title and description, platform, booking, social links, copyright year) and, where it was run, the website audit (speed on phones, security, search basics, contact options, email setup, visitor analytics, accessibility). Facts not checked yet count as typical, never as good or bad.":
    "Pour les entreprises réelles, le score n’utilise que des faits\u202f: leur fiche (site web, horaires d’ouverture, téléphone, adresse), une vérification de leur page d’accueil dans l’application de bureau (chargement, HTTPS, affichage mobile, temps de chargement, titre et description, plateforme, réservation, liens sociaux, année du copyright) et, lorsqu’il a été lancé, l’audit du site web (vitesse sur mobile, sécurité, bases du référencement, moyens de contact, configuration des e-mails, mesure d’audience, accessibilité). Les faits pas encore vérifiés comptent comme typiques, jamais comme bons ou mauvais.",
  "Search rankings and map-pack positions aren’t in the listings.":
    "Le classement de recherche et les positions dans le pack local ne figurent pas dans les fiches.",
  "{0} of businesses list no website.": "{0} des entreprises n’indiquent aucun site web.",
  "Recommended focus: a website for every business without one, HTTPS and a mobile-friendly layout for the sites that lack them, and complete listings (hours, phone, website) on maps and directories.":
    "Priorités recommandées\u202f: un site web pour chaque entreprise qui n’en a pas, HTTPS et un affichage adapté aux mobiles pour les sites qui en manquent, et des fiches complètes (horaires, téléphone, site web) sur les cartes et les annuaires.",
  "Underserved areas need demand estimates, which aren’t available for real markets.":
    "Repérer les zones mal desservies demande des estimations de la demande, qui ne sont pas disponibles pour les marchés réels.",
  "Start with the {0} business that lists no website or whose site didn’t load: the gap is plain to see and quick to fix.":
    "Commencez par {0} entreprise qui n’indique aucun site web ou dont le site ne s’est pas chargé\u202f: le manque saute aux yeux et se corrige vite.",
  "Start with the {0} businesses that list no website or whose site didn’t load: the gap is plain to see and quick to fix.":
    "Commencez par les {0} entreprises qui n’indiquent aucun site web ou dont le site ne s’est pas chargé\u202f: le manque saute aux yeux et se corrige vite.",
  "Then offer a listing clean-up to the {0} without opening hours and the {1} without a phone number.":
    "Proposez ensuite une remise en ordre des fiches aux {0} sans horaires d’ouverture et aux {1} sans numéro de téléphone.",
  "A review program fits the {0} business with fewer than 10 reviews.": "Un programme d’avis convient à {0} entreprise ayant moins de 10 avis.",
  "A review program fits the {0} businesses with fewer than 10 reviews.": "Un programme d’avis convient aux {0} entreprises ayant moins de 10 avis.",
  "Check ratings and reviews by hand before pitching — the listings don’t include them.":
    "Vérifiez les notes et les avis à la main avant de démarcher — les fiches ne les indiquent pas.",

  // Sample markets
  "dense and competitive": "dense et concurrentiel",
  "moderately competitive": "moyennement concurrentiel",
  "thinly served": "peu desservi",
  // Levels of demand ("demand high", "against high demand").
  "high": "élevée",
  "moderate": "modérée",
  "low": "faible",
  "Area not listed": "Zone non indiquée",
  "We scanned {0} {1} within {2} of {3}. The market is {4}: {5} businesses per km², an average rating of {6}★ and a median of {7} reviews.":
    "Nous avons analysé {0} {1} à moins de {2} de {3}. Le marché est {4}\u202f: {5} entreprises par km², une note moyenne de {6}★ et une médiane de {7} avis.",
  "{0} business scores as a high-opportunity lead for {1}.": "{0} entreprise ressort comme prospect à fort potentiel pour {1}.",
  "{0} businesses score as high-opportunity leads for {1}.": "{0} entreprises ressortent comme prospects à fort potentiel pour {1}.",
  "The clearest gaps are weak local search visibility ({0} are missing from the map pack) and thin review profiles.":
    "Les manques les plus nets sont une faible visibilité dans la recherche locale ({0} sont absentes du pack local) et des profils pauvres en avis.",
  "The scan covers about {0} km² around {1}, home to about {2} residents with a median household income of {3}.":
    "L’analyse couvre environ {0} km² autour de {1}, où vivent environ {2} habitants, avec un revenu médian par ménage de {3}.",
  "The scan covers about {0} km² around {1}, home to about {2} residents.":
    "L’analyse couvre environ {0} km² autour de {1}, où vivent environ {2} habitants.",
  "The scan covers about {0} km² around {1}.": "L’analyse couvre environ {0} km² autour de {1}.",
  "{0}: {1}, average {2}★": "{0}\u202f: {1}, moyenne {2}★",
  "{0}: {1}, no ratings": "{0}\u202f: {1}, sans notes",
  "Each business is plotted at its position around {0} and coloured by its opportunity tier. The map shows positions only, without a street basemap.":
    "Chaque entreprise est placée à sa position autour de {0}, colorée selon son niveau de potentiel. La carte montre uniquement les positions, sans fond de plan des rues.",
  "No competitors were found in this radius.": "Aucun concurrent n’a été trouvé dans ce rayon.",
  "{0} is the benchmark to beat: no rating yet, {1} reviews and a local search score of {2}.":
    "{0} est la référence à battre\u202f: pas encore de note, {1} avis et un score de recherche locale de {2}.",
  "{0} is the benchmark to beat: rated {1}★ from {2} reviews, with a local search score of {3}.":
    "{0} est la référence à battre\u202f: noté {1}★ sur {2} avis, avec un score de recherche locale de {3}.",
  "The strongest competitor is rated {1}★.": "Le concurrent le plus solide est noté {1}★.",
  "The {0} strongest competitors average {1}★.": "Les {0} concurrents les plus solides ont une note moyenne de {1}★.",
  "Density averages {0} businesses per km² across the scan area.": "La densité moyenne est de {0} entreprises par km² sur la zone d’analyse.",
  "{1} is the most underserved pocket in the radius: {0} business against {2} demand.":
    "{1} est le secteur le plus mal desservi du rayon\u202f: {0} entreprise face à une demande {2}.",
  "{1} is the most underserved pocket in the radius: {0} businesses against {2} demand.":
    "{1} est le secteur le plus mal desservi du rayon\u202f: {0} entreprises face à une demande {2}.",
  "Of {0} businesses, {1} are high, {2} medium and {3} low opportunity under the current scoring rules (average score {4}). Scores weigh measured signals — reviews, rating, search visibility, website and profile quality — plus AI-read review themes and estimated area demand.":
    "Sur {0} entreprises, {1} présentent un fort potentiel, {2} un potentiel moyen et {3} un faible potentiel selon les règles de score actuelles (score moyen {4}). Les scores pèsent des signaux mesurés — avis, note, visibilité dans la recherche, qualité du site web et du profil — ainsi que les thèmes des avis lus par l’IA et la demande estimée de la zone.",
  "{0} of businesses are missing from the map pack, {1} have an unclaimed profile, {2} list no website and {3} have a site that scores below 50 for mobile speed.":
    "{0} des entreprises sont absentes du pack local, {1} ont un profil non revendiqué, {2} n’indiquent aucun site web et {3} ont un site qui obtient moins de 50 en vitesse mobile.",
  "Recommended focus: for {0} around {1}, claim and complete every business profile, win a place in the map pack, and build fast mobile websites with online booking.":
    "Priorités recommandées\u202f: pour les {0} autour de {1}, revendiquer et compléter chaque profil d’entreprise, gagner une place dans le pack local et créer des sites mobiles rapides avec réservation en ligne.",
  "Recommended focus: for {0}, claim and complete every business profile, win a place in the map pack, and build fast mobile websites with online booking.":
    "Priorités recommandées\u202f: pour les {0}, revendiquer et compléter chaque profil d’entreprise, gagner une place dans le pack local et créer des sites mobiles rapides avec réservation en ligne.",
  "{0}. {1} — {2}, {3}, demand {4}.": "{0}. {1} — {2}, {3}, demande {4}.",
  "{0} business": "{0} entreprise",
  "{0} businesses": "{0} entreprises",
  "average {0}★": "moyenne {0}★",
  "no ratings": "sans notes",
  "No neighbourhoods stand out in this radius.": "Aucun secteur ne se détache dans ce rayon.",
  "The areas where demand runs furthest ahead of the businesses already there:":
    "Les secteurs où la demande dépasse le plus l’offre des entreprises déjà présentes\u202f:",
  "Start with the {0} highest-scoring business: it has the most to gain from better local visibility.":
    "Commencez par {0} entreprise au score le plus élevé\u202f: c’est elle qui a le plus à gagner d’une meilleure visibilité locale.",
  "Start with the {0} highest-scoring businesses: they have the most to gain from better local visibility.":
    "Commencez par les {0} entreprises aux scores les plus élevés\u202f: ce sont elles qui ont le plus à gagner d’une meilleure visibilité locale.",
  "No business reaches the high-opportunity tier yet, so start at the top of the opportunity rankings.":
    "Aucune entreprise n’atteint encore le niveau de fort potentiel\u202f: commencez donc par le haut du classement des opportunités.",
  "Open with a free audit of the profile and website that sets the gaps beside the benchmark. Then offer a package: profile clean-up and map-pack work first, a fast mobile website with online booking second, and a review program to keep the momentum.":
    "Ouvrez avec un audit gratuit du profil et du site web qui met les manques en regard de la référence. Proposez ensuite une offre groupée\u202f: d’abord la remise en ordre du profil et le travail sur le pack local, ensuite un site mobile rapide avec réservation en ligne, et un programme d’avis pour garder l’élan.",
};
