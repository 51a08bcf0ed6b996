// French texts of the Today page.

export const TODAY_FR: Readonly<Record<string, string>> = {
  "Open tasks": "Tâches en cours",
  "Done: {0}": "Terminé : {0}",
  "Mark “{0}” done": "Marquer « {0} » comme terminé",
  "No due date": "Sans échéance",
  "High priority": "Priorité haute",
};
