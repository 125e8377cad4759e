/** The longest delay a script timer keeps; a longer one fires at once. */
export const MAX_TIMER_MS = 2_147_483_647;

/**
 * A one-shot timer for any delay: one longer than the script timer's range is waited out in
 * steps. Returns the function that cancels it.
 */
export function setLongTimeout(callback: () => void, ms: number): () => void {
  let handle: ReturnType<typeof setTimeout> | null = null;
  let left = ms > 0 ? ms : 0;
  const arm = () => {
    const step = Math.min(left, MAX_TIMER_MS);
    left -= step;
    handle = setTimeout(() => {
      handle = null;
      if (left > 0) arm();
      else callback();
    }, step);
  };
  arm();
  return () => {
    if (handle !== null) clearTimeout(handle);
    handle = null;
  };
}
