import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { t } from "../../i18n/i18n.ts";

export function AuthCard({ title, lead, children, wide }: { title: string; lead?: string; children?: ComponentChildren; wide?: boolean }) {
  return (
    <div class={wide ? "auth-card wide" : "auth-card"}>
      <div class="auth-brand" aria-hidden="true">
        <span class="auth-mark">B</span> Brindlemoor
      </div>
      <h1>{title}</h1>
      {lead && <p class="purpose">{lead}</p>}
      {children}
    </div>
  );
}

// One sign-in form shows at a time, so its message has one id for fields to point at.
const ERROR_ID = "auth-error";

export function ErrorLine({ text }: { text: string | null }) {
  return text ? (
    <p class="note danger" role="alert" id={ERROR_ID}>
      {text}
    </p>
  ) : null;
}

export function Field(props: {
  label: string;
  name: string;
  type?: string;
  value: string;
  onInput: (value: string) => void;
  autoFocus?: boolean;
  autoComplete?: string;
  inputMode?: "numeric" | "text" | "email";
  maxLength?: number;
  hint?: string;
  /** The form's message is about this field: it is marked wrong and points at the message. */
  invalid?: boolean;
}) {
  const input = useRef<HTMLInputElement>(null);
  // The autofocus attribute is honoured only when a page loads; these fields
  // appear later (a step, the lock, a confirmation), so focus them here.
  useEffect(() => {
    if (props.autoFocus) input.current?.focus();
  }, []);
  return (
    <label class="field">
      <span>{props.label}</span>
      <input
        ref={input}
        name={props.name}
        type={props.type ?? "text"}
        value={props.value}
        autoFocus={props.autoFocus}
        autoComplete={props.autoComplete}
        inputMode={props.inputMode ?? "text"}
        maxLength={props.maxLength ?? 1024}
        spellcheck={false}
        aria-invalid={props.invalid ? "true" : undefined}
        aria-describedby={props.invalid ? ERROR_ID : undefined}
        onInput={(e) => props.onInput(e.currentTarget.value)}
      />
      {props.hint && <small class="hint">{props.hint}</small>}
    </label>
  );
}

export function Check({ label, name, checked, onChange }: { label: string; name: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label class="check">
      <input type="checkbox" name={name} checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function Submit({ busy, label, busyLabel }: { busy: boolean; label: string; busyLabel?: string }) {
  return (
    <button type="submit" class="button primary block" disabled={busy}>
      {busy ? (busyLabel ?? t("Checking…")) : label}
    </button>
  );
}

/** Runs a form's async step once at a time, showing its error. */
export function useStep<T>(setBusy: (b: boolean) => void, setError: (e: string | null) => void) {
  return async (work: () => Promise<T>): Promise<T | undefined> => {
    setBusy(true);
    setError(null);
    try {
      return await work();
    } catch {
      setError(t("Something went wrong on this computer. Try again."));
      return undefined;
    } finally {
      setBusy(false);
    }
  };
}
