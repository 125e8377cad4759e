// The rule dialog's keyboard model: what Tab, Escape and Enter do while a combo is open.

export type ComboName = "term" | "project" | "activity";

export interface FieldSlot {
  combo: ComboName | null;
  disabled: boolean;
}

export type KeyAction =
  | { kind: "default" }
  | { kind: "suppress" }
  | { kind: "close-combo"; focus: "trigger" | number | null }
  | { kind: "open-combo"; combo: ComboName }
  | { kind: "close-dialog" }
  | { kind: "pick"; id: string };

export interface KeyInput {
  key: string;
  shiftKey: boolean;
}

/**
 * What a key-down in the open dialog does. `fields` is the field order, `next` finds the next field
 * that is not disabled, and `enterItem` is the item of the open combo that Enter picks (`startRow`).
 */
export function ruleDialogKey<F extends FieldSlot>(
  e: KeyInput,
  open: ComboName | null,
  fields: F[],
  enterItem: string | null,
  next: (fields: F[], position: number, backwards: boolean) => number | null,
): KeyAction {
  if (e.key === "Escape") return open ? { kind: "close-combo", focus: null } : { kind: "close-dialog" };
  if (!open) return { kind: "default" };
  if (e.key === "Enter") return enterItem === null ? { kind: "suppress" } : { kind: "pick", id: enterItem };
  if (e.key !== "Tab") return { kind: "default" };
  const target = next(fields, fields.findIndex((f) => f.combo === open), e.shiftKey);
  if (target === null) return { kind: "close-combo", focus: "trigger" };
  const combo = fields[target].combo;
  if (combo) return { kind: "open-combo", combo };
  return { kind: "close-combo", focus: target };
}
