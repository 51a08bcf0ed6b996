import { LockScreen } from "../accounts/ui/LockScreen.tsx";
import { OnboardingScreen } from "../accounts/ui/Onboarding.tsx";
import { SignInScreen } from "../accounts/ui/SignInScreen.tsx";
import { app } from "./app-context.ts";
import { MainLayout } from "./MainLayout.tsx";

/** The application root: sign-in, onboarding or the main layout, with the lock over the last two. */
export function App() {
  const { store, accounts } = app();
  const s = accounts.session.value;
  if (!s) return <SignInScreen />;
  const account = accounts.account.value;
  const current = store.current.value.id;
  const visible = store.visible.value;
  // Between signing in and opening the account's own workspace nothing of
  // another account's workspace may show.
  if (visible && current !== "_none" && !visible.includes(current)) return <main class="screen" />;
  const onboarding = (!accounts.demo && !account?.onboarded) || current === "_none";
  const view = onboarding ? <OnboardingScreen /> : <MainLayout />;
  if (!s.locked) return view;
  return (
    <>
      <div inert aria-hidden="true" class="behind-lock">
        {view}
      </div>
      <LockScreen />
    </>
  );
}
