// French texts of the mail module, keyed by the English text they translate.
// French puts a space before ":", "?", "!" and ";" and inside « guillemets ».

export const MAIL_FR: Readonly<Record<string, string>> = {
  // Labels of demonstration mail
  "Interested": "Intéressé",
  "Proposal": "Proposition",
  "Follow up": "À relancer",
  "Client": "Client",
  // Providers
  "Turn on 2-Step Verification in your Google account, then create an app password and paste it here.":
    "Activez la validation en deux étapes dans votre compte Google, puis créez un mot de passe d’application et collez-le ici.",
  "Use your Microsoft account password, or an app password if two-step verification is on.":
    "Utilisez le mot de passe de votre compte Microsoft, ou un mot de passe d’application si la vérification en deux étapes est activée.",
  "Your admin must allow IMAP and SMTP AUTH for your mailbox.":
    "Votre administrateur doit autoriser IMAP et SMTP AUTH pour votre boîte aux lettres.",
  "Create an app-specific password under Sign-In and Security at account.apple.com, then paste it here.":
    "Créez un mot de passe pour application dans Connexion et sécurité sur account.apple.com, puis collez-le ici.",
  "Generate an app password in your Yahoo account security settings.":
    "Générez un mot de passe d’application dans les paramètres de sécurité de votre compte Yahoo.",
  "Enable IMAP access in Zoho Mail settings; use an app password if two-factor is on.":
    "Activez l’accès IMAP dans les paramètres de Zoho Mail ; utilisez un mot de passe d’application si la double authentification est activée.",
  "Create an app password in Fastmail → Settings → Privacy & Security.":
    "Créez un mot de passe d’application dans Fastmail → Settings → Privacy & Security.",
  "Enter the server details from your email provider.":
    "Saisissez les informations de serveur fournies par votre fournisseur de messagerie.",
  // The mail engine's errors
  "Something went wrong.": "Un problème est survenu.",
  "Enter a valid email address.": "Saisissez une adresse e-mail valide.",
  "Enter the {0} server name.": "Saisissez le nom du serveur {0}.",
  "Unknown {0} security setting “{1}”.": "Réglage de sécurité {0} inconnu : « {1} ».",
  "The {0} port must be between 1 and 65535.": "Le port {0} doit être compris entre 1 et 65535.",
  "Unencrypted connections are only allowed to this computer. Choose SSL/TLS or STARTTLS for {0}.":
    "Les connexions non chiffrées ne sont permises que vers cet ordinateur. Choisissez SSL/TLS ou STARTTLS pour {0}.",
  "Enter your password or app password.": "Saisissez votre mot de passe ou votre mot de passe d’application.",
  "Couldn’t reach {0}:{1}. Check the server name and your connection.":
    "Impossible de joindre {0}:{1}. Vérifiez le nom du serveur et votre connexion.",
  "Couldn’t set up a secure connection with {0}:{1}. Check the port and security setting.":
    "Impossible d’établir une connexion sécurisée avec {0}:{1}. Vérifiez le port et le réglage de sécurité.",
  "{0}:{1} closed the connection. Check the port and security setting.":
    "{0}:{1} a fermé la connexion. Vérifiez le port et le réglage de sécurité.",
  "Couldn’t connect to {0}:{1}: {2}": "Impossible de se connecter à {0}:{1} : {2}",
  "The mail server’s security certificate isn’t valid.": "Le certificat de sécurité du serveur de messagerie n’est pas valide.",
  "{0} doesn’t offer STARTTLS on port {1}. Choose SSL/TLS instead.":
    "{0} ne propose pas STARTTLS sur le port {1}. Choisissez plutôt SSL/TLS.",
  "Wrong email or app password.": "Adresse e-mail ou mot de passe d’application incorrect.",
  "{0} couldn’t sign you in right now ({1}). Try again in a few minutes.":
    "{0} n’a pas pu vous connecter pour l’instant ({1}). Réessayez dans quelques minutes.",
  "{0} asks for a sign-in method Brindlemoor doesn’t support ({1}).":
    "{0} demande une méthode de connexion que Brindlemoor ne prend pas en charge ({1}).",
  "{0} doesn’t accept a sign-in on port {1}. Check the SMTP port and security setting.":
    "{0} n’accepte pas de connexion sur le port {1}. Vérifiez le port SMTP et le réglage de sécurité.",
  "Lost the connection to {0}. Try again.": "La connexion à {0} a été perdue. Réessayez.",
  "{0} refused the request: {1}": "{0} a refusé la demande : {1}",
  "{0} refused the request.": "{0} a refusé la demande.",
  "The mail server couldn’t take the message right now: {0}. Try again in a few minutes.":
    "Le serveur de messagerie n’a pas pu prendre le message pour l’instant : {0}. Réessayez dans quelques minutes.",
  "The mail server rejected the message: {0}": "Le serveur de messagerie a refusé le message : {0}",
  "Couldn’t save the password on this computer: {0}": "Impossible d’enregistrer le mot de passe sur cet ordinateur : {0}",
  "Couldn’t save the mailbox settings: {0}": "Impossible d’enregistrer les réglages de la boîte aux lettres : {0}",
  "No mailbox is connected.": "Aucune boîte aux lettres n’est connectée.",
  "The saved password can’t be read on this computer. Connect your mailbox again.":
    "Le mot de passe enregistré ne peut pas être lu sur cet ordinateur. Connectez de nouveau votre boîte aux lettres.",
  "Couldn’t remove the saved mailbox: {0}": "Impossible de supprimer la boîte aux lettres enregistrée : {0}",
  "Unknown folder “{0}”.": "Dossier inconnu : « {0} ».",
  "This mailbox has no {0} folder.": "Cette boîte aux lettres n’a pas de dossier {0}.",
  "Unknown flag “{0}”.": "Indicateur inconnu : « {0} ».",
  "Couldn’t save the mail cache: {0}": "Impossible d’enregistrer le cache des e-mails : {0}",
  "This message is no longer on the server.": "Ce message n’est plus sur le serveur.",
  "This message couldn’t be read.": "Ce message n’a pas pu être lu.",
  "This email is over {0} MB, too big to open here. Open it in your usual mail app.":
    "Cet e-mail dépasse {0} Mo : il est trop lourd pour être ouvert ici. Ouvrez-le dans votre messagerie habituelle.",
  "That attachment isn’t in the message any more.": "Cette pièce jointe n’est plus dans le message.",
  "“{0}” isn’t a valid email address.": "« {0} » n’est pas une adresse e-mail valide.",
  "Add at least one recipient.": "Ajoutez au moins un destinataire.",
  "The attachment “{0}” couldn’t be read.": "La pièce jointe « {0} » n’a pas pu être lue.",
  "An email can go to at most {0} recipients (To, Cc and Bcc together). Split it into smaller sends.":
    "Un e-mail peut partir vers {0} destinataires au plus (À, Cc et Cci réunis). Répartissez-le en plusieurs envois.",
  "{0} is a demo address and can’t receive email. Use the business’s real address.":
    "{0} est une adresse de démonstration et ne peut pas recevoir d’e-mail. Utilisez la véritable adresse de l’entreprise.",
  "This email has no unsubscribe footer, so it wasn’t sent. Anti-spam law (CASL) requires one in every email.":
    "Cet e-mail n’a pas de pied de page de désabonnement : il n’a donc pas été envoyé. La loi anti-pourriel (LCAP) en exige un dans chaque e-mail.",
  "Brindlemoor sends to at most {0} recipients a day. Recipients left today: {1}. Send this email tomorrow.":
    "Brindlemoor envoie à {0} destinataires par jour au plus. Destinataires restants aujourd’hui : {1}. Envoyez cet e-mail demain.",
  "Couldn’t check today’s send count: {0}": "Impossible de vérifier le nombre d’envois du jour : {0}",
  "This mailbox has no Inbox folder.": "Cette boîte aux lettres n’a pas de dossier Boîte de réception.",
  "This mailbox has no Sent folder.": "Cette boîte aux lettres n’a pas de dossier Envoyés.",
  "This mailbox has no Drafts folder.": "Cette boîte aux lettres n’a pas de dossier Brouillons.",
  "This mailbox has no Trash folder.": "Cette boîte aux lettres n’a pas de dossier Corbeille.",
  "This mailbox has no Archive folder.": "Cette boîte aux lettres n’a pas de dossier Archives.",
  "This mailbox has no Junk folder.": "Cette boîte aux lettres n’a pas de dossier Indésirables.",
  "Unknown folder “Inbox”.": "Dossier inconnu : « Boîte de réception ».",
  "Unknown folder “Sent”.": "Dossier inconnu : « Envoyés ».",
  "Unknown folder “Drafts”.": "Dossier inconnu : « Brouillons ».",
  "Unknown folder “Trash”.": "Dossier inconnu : « Corbeille ».",
  "Unknown folder “Archive”.": "Dossier inconnu : « Archives ».",
  "Unknown folder “Junk”.": "Dossier inconnu : « Indésirables ».",
  // Reply intent
  "Has a question": "A une question",
  "Not right now": "Pas pour le moment",
  "Wants to unsubscribe": "Veut se désabonner",
  "FYI": "Pour info",
  // The unsubscribe footer
  "Don’t want emails like this? Reply “unsubscribe” and we won’t email you again.":
    "Vous ne souhaitez plus recevoir ce type d’e-mails ? Répondez « désabonner » et nous ne vous écrirons plus.",
  // Guards
  "{0} unsubscribed — they can’t be emailed again.": "{0} s’est désabonné : impossible de lui écrire de nouveau.",
  "Add your business’s postal address in Settings → Email before sending. Anti-spam law (CASL) requires it in every outreach email.":
    "Ajoutez l’adresse postale de votre entreprise dans Réglages → E-mail avant d’envoyer. La loi anti-pourriel (LCAP) l’exige dans chaque e-mail de prospection.",
  "You’ve reached the daily limit of {0} recipients. Schedule this one for tomorrow.":
    "Vous avez atteint la limite quotidienne de {0} destinataires. Programmez cet envoi pour demain.",
  "You’ve reached your daily limit of {0} recipients. Schedule this one for tomorrow, or raise the limit in Settings → Email.":
    "Vous avez atteint votre limite quotidienne de {0} destinataires. Programmez cet envoi pour demain, ou relevez la limite dans Réglages → E-mail.",
  "This email goes to {1} people, but your daily limit leaves room for {0} more today. Remove some recipients or schedule it for tomorrow.":
    "Cet e-mail part vers {1} personnes, mais votre limite quotidienne n’en permet plus que {0} aujourd’hui. Retirez des destinataires ou programmez-le pour demain.",
  // Merge fields
  "Recipient": "Destinataire",
  "First name": "Prénom",
  "Full name": "Nom complet",
  "Role": "Fonction",
  "Business name": "Nom de l’entreprise",
  "Category (plural)": "Catégorie (pluriel)",
  "Neighbourhood": "Quartier",
  "City": "Ville",
  "Review count": "Nombre d’avis",
  "Local median reviews": "Médiane locale des avis",
  "Offer name": "Nom de l’offre",
  "Offer price": "Prix de l’offre",
  "Payment plan": "Modalités de paiement",
  "From (per month)": "À partir de (par mois)",
  "Your first name": "Votre prénom",
  "Your email": "Votre e-mail",
  "Today’s date": "Date du jour",
  "Owner": "Propriétaire",
  "Website refresh": "Refonte du site web",
  // Listed messages
  "(no subject)": "(sans objet)",
  "Attachment": "Pièce jointe",
  // Connecting, refreshing, changing and sending
  "Connecting a mailbox needs the Brindlemoor Windows app.": "Connecter une boîte mail nécessite l’application Windows Brindlemoor.",
  "Connecting a mailbox needs the Brindlemoor desktop app.": "Connecter une boîte mail nécessite l’application de bureau Brindlemoor.",
  "The mail server didn’t accept the connection.": "Le serveur de messagerie n’a pas accepté la connexion.",
  "Your mail server didn’t accept that change.": "Votre serveur de messagerie n’a pas accepté cette modification.",
  "Another workspace was opened — the run stopped.": "Un autre espace de travail a été ouvert — l’opération s’est arrêtée.",
  "Scheduled emails can hold at most {0} MB of attachments in all. Send this one now, or remove some attachments.":
    "Les e-mails programmés peuvent contenir au plus {0} Mo de pièces jointes au total. Envoyez celui-ci maintenant, ou retirez des pièces jointes.",
  "A scheduled email didn’t send": "Un e-mail programmé n’est pas parti",
  "“{0}” — {1}": "« {0} » — {1}",
  "This email may have been sent before Brindlemoor closed. Check your Sent folder before sending it again.":
    "Cet e-mail a peut-être été envoyé avant la fermeture de Brindlemoor. Vérifiez vos e-mails envoyés avant de le renvoyer.",
  // The mail page, the message view and the composer
  "On {0}, {1} wrote:": "Le {0}, {1} a écrit :",
  "Folders": "Dossiers",
  "Connect your mailbox": "Connecter votre boîte mail",
  "Syncing…": "Synchronisation…",
  "Updated {0}": "Mis à jour {0}",
  "Refresh": "Actualiser",
  "Has attachments": "Contient des pièces jointes",
  "Message": "Message",
  "{0} won’t be emailed again.": "{0} ne recevra plus d’e-mails.",
  "Stop emailing {0}": "Ne plus écrire à {0}",
  "Reply": "Répondre",
  "Reply all": "Répondre à tous",
  "Forward": "Transférer",
  "Archive it": "L’archiver",
  "Move to": "Déplacer vers",
  "Mark unread": "Marquer comme non lu",
  "New email": "Nouvel e-mail",
  "Filter messages": "Filtrer les messages",
  "Choose a message to read it.": "Choisissez un message pour le lire.",
  "Email scheduled": "E-mail programmé",
  "Email sent": "E-mail envoyé",
  "Draft saved": "Brouillon enregistré",
  "To": "À",
  "Cc": "Cc",
  "Subject": "Objet",
  "Send later": "Envoyer plus tard",
  "Sent today: {0} of {1}": "Envoyés aujourd’hui : {0} sur {1}",
  "Add your address": "Ajouter votre adresse",
  "Save draft": "Enregistrer le brouillon",
  "Schedule": "Programmer",
  "Send": "Envoyer",
  "Images from the web are hidden to protect your privacy.": "Les images du web sont masquées pour protéger votre vie privée.",
  "Show images": "Afficher les images",
  "Always show images from {0}": "Toujours afficher les images de {0}",
  "Sent mail": "Envoyés",
  "Drafts": "Brouillons",
  "Scheduled": "Programmés",
  "Archived mail": "Archivés",
  "Junk": "Indésirables",
  "Trash": "Corbeille",
};
