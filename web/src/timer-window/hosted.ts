// Work of other parts of the program that runs inside the main window's timer screen: they
// register here, and the screen starts them once it loads.
import type { TimerOps } from "../timer/operations";

export interface TimerHost {
  ops: TimerOps;
  /** Re-read whenever the screen reads its settings (load, focus, "session-changed"). */
  onSettingsRead(listener: () => void): () => void;
}

export const hosted: {
  /** Each runs once per screen; its answer stops it. */
  loops: ((host: TimerHost) => () => void)[];
  /** Writes and opens the summary of the week that starts on the given Monday. */
  weekSummary: ((monday: string) => Promise<unknown>) | null;
} = { loops: [], weekSummary: null };
