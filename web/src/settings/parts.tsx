// The settings screen's row pieces, drawn with the shared style sheet's classes.
import type { ComponentChildren } from "preact";

export function SettingRow({ label, htmlFor, children }: { label?: string; htmlFor?: string; children: ComponentChildren }) {
  return (
    <>
      {label ? (
        <label class="set-label" for={htmlFor}>
          {label}
        </label>
      ) : (
        <span class="set-label" aria-hidden="true" />
      )}
      <div class="set-field">{children}</div>
    </>
  );
}

export function Note({ children }: { children: ComponentChildren }) {
  return <p class="note">{children}</p>;
}

export function Check(props: {
  label: ComponentChildren;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label class="check-row">
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => {
          // Controlled: the box shows what the owner decides, not what the click left behind.
          const box = e.currentTarget as HTMLInputElement;
          const asked = box.checked;
          box.checked = props.checked;
          props.onChange(asked);
        }}
      />
      <span>{props.label}</span>
    </label>
  );
}

/** A checkbox row without a row label, with its note under it. */
export function CheckRow(props: {
  label: ComponentChildren;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
  note?: ComponentChildren;
  children?: ComponentChildren;
}) {
  return (
    <SettingRow>
      <Check label={props.label} checked={props.checked} disabled={props.disabled} onChange={props.onChange} />
      {props.note !== undefined && <Note>{props.note}</Note>}
      {props.children}
    </SettingRow>
  );
}

export const Divider = () => <hr class="set-rule" />;
export const Intro = ({ children }: { children: ComponentChildren }) => <p class="set-intro">{children}</p>;

/** A number field followed by its unit. The field keeps what was typed until the change is read. */
export function NumberField(props: {
  id: string;
  min: number;
  max: number;
  value: number;
  unit?: string;
  disabled?: boolean;
  onInput: (text: string) => number;
}) {
  const field = (
    <input
      id={props.id}
      class="fld"
      type="number"
      min={props.min}
      max={props.max}
      step={1}
      value={props.value}
      disabled={props.disabled}
      onChange={(e) => {
        const input = e.currentTarget as HTMLInputElement;
        input.value = String(props.onInput(input.value));
      }}
    />
  );
  if (!props.unit) return field;
  return (
    <span class="fld-inline">
      {field}
      <span class="fld-unit">{props.unit}</span>
    </span>
  );
}
