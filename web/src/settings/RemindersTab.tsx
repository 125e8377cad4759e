import { writeSetting, type Patch, type SettingsValues } from "./model";
import { Check, Intro, Note, SettingRow } from "./parts";
import { remindDayOn, toggleRemindDay, WEEKDAYS } from "./values";

export function RemindersTab({ v, patch }: { v: SettingsValues; patch: Patch }) {
  const off = v.remindAt === "";
  const field = (key: "remindAt" | "remindUntil", setting: string) => (e: Event) => {
    const value = (e.currentTarget as HTMLInputElement).value;
    patch({ [key]: value });
    writeSetting(setting, value);
  };
  return (
    <div class="set-form">
      <Intro>A notification on this machine when no timer is running. Nothing about it is sent anywhere.</Intro>
      <SettingRow label="Start at" htmlFor="remind">
        <input id="remind" class="fld" type="time" value={v.remindAt} onChange={field("remindAt", "remind_at")} />
        <Note>Leave it empty for no reminder.</Note>
      </SettingRow>
      <SettingRow label="Stop at" htmlFor="remind-until">
        <input
          id="remind-until"
          class="fld"
          type="time"
          value={v.remindUntil}
          disabled={off}
          onChange={field("remindUntil", "remind_until")}
        />
        <Note>Leave it empty for two hours after the start — the window one reminder needs to still make sense.</Note>
      </SettingRow>
      <SettingRow label="How often" htmlFor="remind-every">
        <select
          id="remind-every"
          class="fld"
          value={v.remindEvery}
          disabled={off}
          onChange={(e) => {
            const value = (e.currentTarget as HTMLSelectElement).value;
            patch({ remindEvery: value });
            writeSetting("remind_every", value);
          }}
        >
          <option value="">Once</option>
          <option value="15">Every 15 minutes</option>
          <option value="30">Every 30 minutes</option>
          <option value="60">Every hour</option>
          <option value="120">Every 2 hours</option>
        </select>
      </SettingRow>
      <SettingRow label="On these days">
        <div class="check-row-group">
          {WEEKDAYS.map((name, day) => (
            <Check
              key={name}
              label={name}
              checked={remindDayOn(v.remindDays, day)}
              disabled={off}
              onChange={(on) => {
                const days = toggleRemindDay(v.remindDays, day, on);
                patch({ remindDays: days });
                writeSetting("remind_days", days);
              }}
            />
          ))}
        </div>
      </SettingRow>
    </div>
  );
}
