import { session } from "../accounts/session.ts";
import { app } from "./app-context.ts";
import { MainLayout } from "./MainLayout.tsx";
import { LockOverlay, OnboardingScreen, SignInPlaceholder } from "./screens.tsx";

/** The application root: sign-in, onboarding or the main layout, with the lock over the last two. */
export function App() {
  const s = session.value;
  const { store } = app();
  if (!s.signedIn) return <SignInPlaceholder />;
  const onboarding = !s.onboarded || store.current.value.id === "_none";
  const view = onboarding ? <OnboardingScreen /> : <MainLayout />;
  if (!s.locked) return view;
  return (
    <>
      <div inert aria-hidden="true">
        {view}
      </div>
      <LockOverlay />
    </>
  );
}
