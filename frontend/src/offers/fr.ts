// French texts of offers, their payment options, quotes and timelines, keyed
// by the English text they translate. French writes a no-break space before
// "%" and the currency sign; amounts come already written by money().

export const OFFERS_FR: Readonly<Record<string, string>> = {
  // Offers
  "New offer": "Nouvelle offre",
  "Give the offer a name.": "Donnez un nom à l’offre.",
  "Enter a price above zero.": "Saisissez un prix supérieur à zéro.",
  "Add at least one way to pay.": "Ajoutez au moins un mode de paiement.",
  // Payment options
  "Pay in full": "Paiement comptant",
  "Prepay months": "Mois payés d’avance",
  "Instalments": "Versements échelonnés",
  "Deposit": "Acompte",
  "Monthly plan": "Mensualités",
  // Quotes
  "{0}, plus a one-time {1} setup": "{0}, plus {1} de mise en place (une seule fois)",
  "Pay {0} months upfront": "{0} mois payés d’avance",
  "{0} for {1} months paid upfront ({2}% off)": "{0} pour {1} mois payés d’avance ({2}\u00a0% de remise)",
  "{0} for {1} months paid upfront": "{0} pour {1} mois payés d’avance",
  "Month to month": "Sans engagement",
  "{0}-month plan": "Formule sur {0} mois",
  "{0}/mo": "{0}/mois",
  "{0} a month, cancel anytime": "{0} par mois, résiliable à tout moment",
  "{0} a month with a {1}-month minimum": "{0} par mois, engagement de {1} mois",
  "{0} payment": "{0} versement",
  "{0} payments": "{0} versements",
  "{0} × {1}": "{0} × {1}",
  "{1} a month for {0} month, interest-free": "{1} par mois pendant {0} mois, sans frais",
  "{1} a month for {0} months, interest-free": "{1} par mois pendant {0} mois, sans frais",
  "{0}% deposit": "Acompte de {0}\u00a0%",
  "{0} now · {1} at launch": "{0} maintenant · {1} à la mise en ligne",
  "{0} to start, then {1} when it goes live": "{0} pour démarrer, puis {1} à la mise en ligne",
  "{0} a month for {1} months": "{0} par mois pendant {1} mois",
  "Pay in full · {0}% off": "Paiement comptant · {0}\u00a0% de remise",
  "{0} paid upfront ({1}% off)": "{0} payés d’avance ({1}\u00a0% de remise)",
  "{0} paid upfront": "{0} payés d’avance",
  // Timelines
  "Week 1": "Semaine 1",
  "Weeks 2–4": "Semaines 2 à 4",
  "Every month": "Chaque mois",
  "Kickoff call, access to your accounts and a baseline report.": "Appel de lancement, accès à vos comptes et bilan de départ.",
  "Set-up and the first improvements go live.": "Mise en place et premières améliorations en ligne.",
  "The work continues and you get a short, plain-words report.": "Le travail continue et vous recevez un court compte rendu, en termes simples.",
  "Kickoff call and access to what we need.": "Appel de lancement et accès à ce dont nous avons besoin.",
  "Weeks 2–3": "Semaines 2 et 3",
  "We build it and you review it with us.": "Nous le réalisons et vous le passez en revue avec nous.",
  "Week 4": "Semaine 4",
  "Launch, then a check-in two weeks later.": "Mise en ligne, puis un point deux semaines plus tard.",
};
