import { signal } from "@preact/signals";

/**
 * The local account session. Until local accounts exist this computer's user
 * is treated as signed in and onboarded; the sign-in and lock screens replace
 * this with the real session.
 */
export interface Session {
  signedIn: boolean;
  onboarded: boolean;
  locked: boolean;
  demo: boolean;
}

export const session = signal<Session>({ signedIn: true, onboarded: true, locked: false, demo: false });

export function startDemoSession(): void {
  session.value = { signedIn: true, onboarded: true, locked: false, demo: true };
}
