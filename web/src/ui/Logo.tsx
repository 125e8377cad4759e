/** The product's mark: a clock face whose hand ends in the Q's tail. */
export function Logo({ class: cls, size = 56 }: { class?: string; size?: number }) {
  return (
    <svg class={cls} width={size} height={size} viewBox="0 0 64 64" role="img" aria-label="Quorvia">
      <rect x="2" y="2" width="60" height="60" rx="16" fill="var(--accent)" />
      <circle cx="31" cy="30" r="15" fill="none" stroke="#fff" stroke-width="5" />
      <path d="M31 21v9l6 4" fill="none" stroke="#fff" stroke-width="4" stroke-linecap="round" stroke-linejoin="round" />
      <path d="M40 40l8 8" fill="none" stroke="#fff" stroke-width="5" stroke-linecap="round" />
    </svg>
  );
}
