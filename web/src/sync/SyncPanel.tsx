import type { Entry } from "../native/types";
import { dayLabel, formatHours } from "../time/days";
import { conflictsTitle, conflictText, syncNote, type SyncStatus } from "./scheduler";

export interface SyncPanelProps {
  status: SyncStatus;
  today: string;
  onResend: (entry: Entry) => void;
  onDiscard: (entry: Entry) => void;
}

export function SyncPanel({ status, today, onResend, onDiscard }: SyncPanelProps) {
  const note = syncNote(status);
  if (note === null && status.conflicts.length === 0) return null;
  return (
    <>
      {note !== null && <p class="note">{note}</p>}
      {status.conflicts.length > 0 && (
        <section class="panel panel--prompt">
          <div class="title">{conflictsTitle(status.conflicts.length)}</div>
          <div class="conflicts">
            {status.conflicts.map((entry) => (
              <div class="conflict" key={entry.id}>
                <div class="conflict-what">
                  {dayLabel(entry.spent_on, today)} · {formatHours(entry.seconds ?? 0)}
                </div>
                <p class="note">{conflictText(entry)}</p>
                <div class="foot">
                  <button type="button" class="btn" onClick={() => onResend(entry)}>
                    Send it again
                  </button>
                  <button type="button" class="btn" onClick={() => onDiscard(entry)}>
                    Discard it
                  </button>
                </div>
              </div>
            ))}
          </div>
        </section>
      )}
    </>
  );
}
