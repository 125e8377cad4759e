// The sign-in window: one button that starts the browser sign-in, its waiting and error states.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { signIn } from "../sync/session";
import { Logo } from "../ui/Logo";
import "./welcome.css";

export function WelcomeWindow({ signInWith = signIn }: { signInWith?: () => Promise<unknown> }) {
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => button.current?.focus(), []);

  const start = () => {
    setError(null);
    setWaiting(true);
    // On success the window stays waiting; the native side closes it on "session-changed".
    signInWith().catch((e: unknown) => {
      setError(typeof e === "string" ? e : e instanceof Error ? e.message : String(e));
      setWaiting(false);
    });
  };

  return (
    <main class="app">
      <div class="onboard">
        <Logo class="onboard-brand" />
        <h1 class="title onboard-title">Welcome to Quorvia Time</h1>
        <p class="note onboard-sub">Track time against your tickets and projects, right from your panel.</p>
        <button
          ref={button}
          type="button"
          class="btn btn--accent"
          disabled={waiting}
          onClick={start}
        >
          {waiting ? "Waiting for your browser…" : "Sign in"}
        </button>
        <p class="note onboard-hint">Your browser opens to confirm it’s you — come back here once you’re signed in.</p>
        {error !== null && (
          <p class="err" role="alert">
            {error}
          </p>
        )}
      </div>
    </main>
  );
}
