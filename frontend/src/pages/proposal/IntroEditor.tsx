// The introduction's editor: paragraphs, bold, italic and links, nothing more.
// What the user types is read back from the editing box and goes through the
// sanitiser before it is stored, so the box can never hold more than the
// document will show. Pasted text arrives as plain text.

import { Fragment, h, render } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";
import { linkHref, safeNodes, sanitiseHtml } from "../../proposals/sanitise.ts";
import { Dialog } from "../../ui/Dialog.tsx";

function command(name: string, value?: string): void {
  // The editing commands are old but the only way to edit a content-editable box in every web view.
  document.execCommand(name, false, value);
}

function LinkDialog({ onDone }: { onDone(href: string | null): void }) {
  const [value, setValue] = useState("https://");
  const href = linkHref(value);
  return (
    <Dialog title={t("Add a link")} onClose={() => onDone(null)}>
      <form
        class="form"
        onSubmit={(e) => {
          e.preventDefault();
          if (href) onDone(href);
        }}
      >
        <label>
          <span>{t("Web or e-mail address")}</span>
          <input name="link-href" type="text" value={value} autofocus onInput={(e) => setValue(e.currentTarget.value)} />
        </label>
        {!href && value.trim() !== "" && <p class="muted small">{t("Use an address that starts with https://, http:// or mailto:.")}</p>}
        <div class="row-actions">
          <button type="button" class="button" onClick={() => onDone(null)}>
            {t("Cancel")}
          </button>
          <button type="submit" class="button primary" name="link-save" disabled={!href}>
            {t("Add link")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function IntroEditor({ html, onChange }: { html: string; onChange(html: string): void }) {
  const box = useRef<HTMLDivElement>(null);
  /** The last text this editor stored: a different one came from elsewhere (an AI draft, an undo) and is drawn afresh. */
  const stored = useRef<string | null>(null);
  const saved = useRef<Range | null>(null);
  const [linking, setLinking] = useState(false);

  // Before the paint, so the box never shows empty for a frame.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || html === stored.current) return;
    render(null, el);
    render(h(Fragment, null, safeNodes(html)), el);
    stored.current = html;
  }, [html]);

  const emit = () => {
    const el = box.current;
    if (!el) return;
    const clean = sanitiseHtml(el.innerHTML);
    if (clean === stored.current) return;
    stored.current = clean;
    onChange(clean);
  };

  const openLink = () => {
    const selection = window.getSelection();
    saved.current = selection && selection.rangeCount > 0 && box.current?.contains(selection.anchorNode) ? selection.getRangeAt(0).cloneRange() : null;
    setLinking(true);
  };

  const addLink = (href: string | null) => {
    setLinking(false);
    const range = saved.current;
    if (!href || !range || !box.current) return;
    box.current.focus();
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    if (range.collapsed) command("insertText", href);
    else command("createLink", href);
    emit();
  };

  return (
    <div class="intro-editor">
      <div class="intro-toolbar" role="toolbar" aria-label={t("Formatting")}>
        <button type="button" class="button small" title={t("Bold")} aria-label={t("Bold")} onMouseDown={(e) => e.preventDefault()} onClick={() => (command("bold"), emit())}>
          <strong>B</strong>
        </button>
        <button type="button" class="button small" title={t("Italic")} aria-label={t("Italic")} onMouseDown={(e) => e.preventDefault()} onClick={() => (command("italic"), emit())}>
          <em>I</em>
        </button>
        <button type="button" class="button small" name="intro-link" onMouseDown={(e) => e.preventDefault()} onClick={openLink}>
          {t("Link")}
        </button>
      </div>
      <div
        ref={box}
        class="intro-box"
        contentEditable
        role="textbox"
        aria-multiline="true"
        aria-label={t("Introduction")}
        onFocus={() => command("defaultParagraphSeparator", "p")}
        onInput={emit}
        onBlur={emit}
        onPaste={(e) => {
          e.preventDefault();
          command("insertText", e.clipboardData?.getData("text/plain") ?? "");
        }}
        onDrop={(e) => e.preventDefault()}
      />
      {linking && <LinkDialog onDone={addLink} />}
    </div>
  );
}
