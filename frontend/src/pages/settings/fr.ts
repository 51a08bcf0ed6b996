// French texts of the settings pages, keyed by the English text they translate.
export const SETTINGS_FR: Readonly<Record<string, string>> = {
  "Branding": "Image de marque",
  "How your agency appears on reports and proposals.": "L’apparence de votre agence sur les rapports et les propositions.",
  "Agency name": "Nom de l’agence",
  "Logo text": "Texte du logo",
  "Accent colour": "Couleur d’accent",
  "Currency": "Devise",
  "Prices and deal values are shown like this: {0}": "Les prix et les montants des affaires s’affichent ainsi : {0}",
  "Blue": "Bleu",
  "Indigo": "Indigo",
  "Green": "Vert",
  "Orange": "Orange",
  "Pink": "Rose",
  "Graphite": "Graphite",
  "Teal": "Bleu canard",
  "Amber": "Ambre",
};
