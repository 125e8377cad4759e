// Placeholder screens until each window's own screen lands.

export function TimerWindow() {
  return <main class="screen screen--timer" />;
}

export function SettingsWindow() {
  return <main class="screen screen--settings" />;
}

export function GetStartedWindow(_props: { onFinished: () => void }) {
  return <main class="screen screen--getstarted" />;
}

export function WelcomeWindow() {
  return <main class="screen screen--welcome" />;
}

export function EntryWindow() {
  return <main class="screen screen--entry" />;
}

export function NotifyWindow() {
  return <main class="screen screen--notify" />;
}

export function UpdateWindow() {
  return <main class="screen screen--update" />;
}
