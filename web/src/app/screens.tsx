// Placeholder screens until each window's own screen lands.
export { WelcomeWindow } from "../welcome/WelcomeWindow";
export { NotifyWindow } from "../notify/NotifyWindow";
export { EntryWindow } from "../entry/EntryWindow";
export { TimerWindow } from "../timer-window/TimerWindow";

export { SettingsWindow } from "../settings/SettingsWindow";
export { GetStartedWindow } from "../walkthrough/GetStartedWindow";
export { UpdateWindow } from "../update/UpdateWindow";

import { generateWeekSummary } from "../summary/weekSummary";
import { hosted } from "../timer-window/hosted";

// The week view's "Summary" writes and opens the week summary page.
hosted.weekSummary = generateWeekSummary;
