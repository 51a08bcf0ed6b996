import { t } from "../../i18n/i18n.ts";
import { PageHeader } from "../../ui/SimplePage.tsx";

const TOOLS: Array<[string, string]> = [
  ["/tools/audit", "Website audit"],
  ["/tools/speed", "Site speed"],
  ["/tools/email", "Email health"],
  ["/tools/tech", "Site technology"],
  ["/tools/contacts", "Published contacts"],
  ["/tools/history", "Site history"],
  ["/tools/qr", "QR codes"],
  ["/tools/colours", "Brand kit"],
  ["/tools/posts", "Post maker"],
];

export default function ToolsHome() {
  return (
    <section class="page">
      <PageHeader purpose={t("Small tools for checking and presenting websites.")} />
      <ul class="tile-list">
        {TOOLS.map(([path, title]) => (
          <li key={path}>
            <a href={`#${path}`}>{t(title)}</a>
          </li>
        ))}
      </ul>
    </section>
  );
}
