// The walkthrough's five steps and what their buttons do.

export type StepId = "welcome" | "shortcut" | "idle" | "reminder" | "done";

export interface Step {
  id: StepId;
  title: string;
  sub: string;
}

export const STEPS: readonly Step[] = [
  { id: "welcome", title: "You’re signed in", sub: "A few quick settings, and you’re ready to track time." },
  {
    id: "shortcut",
    title: "Set a keyboard shortcut",
    sub: "Start or stop the timer from anywhere, without switching to the app.",
  },
  {
    id: "idle",
    title: "Idle detection",
    sub: "Get asked about the time when you have been away from the keyboard.",
  },
  {
    id: "reminder",
    title: "A daily reminder",
    sub: "Get nudged if no timer is running by a time you choose. Leave it empty for none.",
  },
  {
    id: "done",
    title: "You’re all set",
    sub: "Your week opens straight from the tray icon. Press “+ Add” to start a timer or log time you have already spent, and every setting here stays editable from the tray menu’s Settings.",
  },
];

export type StepButton = { label: string; accent: boolean; action: "back" | "next" | "finish" };

export function stepButtons(index: number): StepButton[] {
  if (index === 0)
    return [
      { label: "Skip", accent: false, action: "finish" },
      { label: "Get started", accent: true, action: "next" },
    ];
  if (index === STEPS.length - 1)
    return [
      { label: "Back", accent: false, action: "back" },
      { label: "Finish", accent: true, action: "finish" },
    ];
  return [
    { label: "Back", accent: false, action: "back" },
    { label: "Continue", accent: true, action: "next" },
  ];
}

export const nextStep = (index: number) => Math.min(STEPS.length - 1, index + 1);
export const previousStep = (index: number) => Math.max(0, index - 1);
