// French texts of the mail module, keyed by the English text they translate.
// French writes a no-break space before ":", "?", "!" and ";" and inside
// « guillemets ».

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
    "Activez l’accès IMAP dans les paramètres de Zoho Mail\u00a0; utilisez un mot de passe d’application si la double authentification est activée.",
  "Create an app password in Fastmail → Settings → Privacy & Security.":
    "Créez un mot de passe d’application dans Fastmail → Settings → Privacy & Security.",
  "Enter the server details from your email provider.":
    "Saisissez les informations de serveur fournies par votre fournisseur de messagerie.",
};
