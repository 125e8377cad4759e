// The screens, one per window.
export { WelcomeWindow } from "../welcome/WelcomeWindow";
export { NotifyWindow } from "../notify/NotifyWindow";
export { EntryWindow } from "../entry/EntryWindow";
export { TimerWindow } from "../timer-window/TimerWindow";
export { SettingsWindow } from "../settings/SettingsWindow";
export { GetStartedWindow } from "../walkthrough/GetStartedWindow";
export { UpdateWindow } from "../update/UpdateWindow";
