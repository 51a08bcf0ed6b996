import { useLayoutEffect, useRef } from "preact/hooks";
import { LockScreen } from "../accounts/ui/LockScreen.tsx";
import { OnboardingScreen } from "../accounts/ui/Onboarding.tsx";
import { SignInScreen } from "../accounts/ui/SignInScreen.tsx";
import { app } from "./app-context.ts";
import { MainLayout } from "./MainLayout.tsx";

/**
 * What had focus in the program when the lock came down gets it back once the
 * lock lifts. Focus is followed as it moves, since the lock's own field takes
 * it before the lock is known here.
 */
function useFocusKeptUnder(locked: boolean): void {
  const last = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const follow = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement && e.target.closest(".app-root:not(.behind-lock)")) last.current = e.target;
    };
    document.addEventListener("focusin", follow);
    return () => document.removeEventListener("focusin", follow);
  }, []);
  useLayoutEffect(() => {
    if (!locked && last.current?.isConnected) last.current.focus();
  }, [locked]);
}

/** The application root: sign-in, onboarding or the main layout, with the lock over the last two. */
export function App() {
  const { store, accounts } = app();
  const s = accounts.session.value;
  useFocusKeptUnder(s?.locked ?? false);
  if (!s) return <SignInScreen />;
  const account = accounts.account.value;
  const current = store.current.value.id;
  const visible = store.visible.value;
  // Between signing in and opening the account's own workspace nothing of
  // another account's workspace may show.
  if (visible && current !== "_none" && !visible.includes(current)) return <main class="screen" />;
  const onboarding = (!accounts.demo && !account?.onboarded) || current === "_none";
  const view = onboarding ? <OnboardingScreen /> : <MainLayout />;
  // The program stays mounted under the lock, so unlocking finds the page as it was left.
  return (
    <>
      <div inert={s.locked} aria-hidden={s.locked ? "true" : undefined} class={s.locked ? "app-root behind-lock" : "app-root"}>
        {view}
      </div>
      {s.locked && <LockScreen />}
    </>
  );
}
