/** A setting's stored text: null when absent, undefined when the read failed (the caller keeps its old value). */
export async function readSettingText(
  get: (key: string) => Promise<string | null>,
  key: string,
): Promise<string | null | undefined> {
  try {
    const v = await get(key);
    return typeof v === "string" ? v : null;
  } catch {
    return undefined;
  }
}
