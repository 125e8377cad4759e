// 16 by 16 line drawings of the navigation column, drawn in the text colour.
import type { ComponentChildren } from "preact";

function Icon({ children }: { children: ComponentChildren }) {
  return (
    <svg
      class="settings-nav-icon"
      width="16"
      height="16"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      stroke-width="1.3"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const icons = {
  general: (
    <Icon>
      <path d="M2 5h12M2 11h12" />
      <circle cx="6" cy="5" r="1.8" fill="var(--bg-raised, #fff)" />
      <circle cx="10.5" cy="11" r="1.8" fill="var(--bg-raised, #fff)" />
    </Icon>
  ),
  shortcuts: (
    <Icon>
      <rect x="1.5" y="3.5" width="13" height="9" rx="1.5" />
      <path d="M4.5 6.5h1M7.5 6.5h1M10.5 6.5h1M5 9.8h6" />
    </Icon>
  ),
  idle: (
    <Icon>
      <path d="M4 1.8h8M4 14.2h8M4.8 1.8c0 3.4 6.4 3.4 6.4 6.2s-6.4 2.8-6.4 6.2M11.2 1.8c0 3.4-6.4 3.4-6.4 6.2s6.4 2.8 6.4 6.2" />
    </Icon>
  ),
  tracking: (
    <Icon>
      <circle cx="8" cy="8" r="6" />
      <circle cx="8" cy="8" r="2" fill="currentColor" />
    </Icon>
  ),
  activity: (
    <Icon>
      <path d="M2.5 2v12M5.5 4.5h8M5.5 8h5M5.5 11.5h6.5" />
    </Icon>
  ),
  reminders: (
    <Icon>
      <path d="M4 11V7a4 4 0 0 1 8 0v4l1.3 1.5H2.7z" />
      <path d="M6.6 14.2a1.5 1.5 0 0 0 2.8 0" />
    </Icon>
  ),
  account: (
    <Icon>
      <circle cx="8" cy="5.3" r="2.8" />
      <path d="M2.5 14.5c0-3 2.5-4.8 5.5-4.8s5.5 1.8 5.5 4.8" />
    </Icon>
  ),
};
