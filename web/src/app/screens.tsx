// Placeholder screens until each window's own screen lands.
export { WelcomeWindow } from "../welcome/WelcomeWindow";
export { NotifyWindow } from "../notify/NotifyWindow";

export function TimerWindow() {
  return <main class="screen screen--timer" />;
}

export { SettingsWindow } from "../settings/SettingsWindow";
export { GetStartedWindow } from "../walkthrough/GetStartedWindow";

export function EntryWindow() {
  return <main class="screen screen--entry" />;
}

export { UpdateWindow } from "../update/UpdateWindow";
