// Placeholder screens until each window's own screen lands.
export { WelcomeWindow } from "../welcome/WelcomeWindow";
export { NotifyWindow } from "../notify/NotifyWindow";

export function TimerWindow() {
  return <main class="screen screen--timer" />;
}

export function SettingsWindow() {
  return <main class="screen screen--settings" />;
}

export function GetStartedWindow(_props: { onFinished: () => void }) {
  return <main class="screen screen--getstarted" />;
}

export function EntryWindow() {
  return <main class="screen screen--entry" />;
}

export function UpdateWindow() {
  return <main class="screen screen--update" />;
}
