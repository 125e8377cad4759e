// The decorative drawings above each step's title (280 by 150 units), coloured by the style sheet.
import { formatAccelerator } from "../settings/accelerator";
import { Logo } from "../ui/Logo";
import type { StepId } from "./steps";

const DAYS = ["M", "T", "W", "T", "F", "S", "S"];
const HOURS = ["2.25", "3.50", "2.50", "0.00", "0.00", "0.00", "0.00"];

function WeekStrip({ y }: { y: number }) {
  return (
    <g>
      <text class="a-muted" x="26" y={y + 15} font-size="12" text-anchor="middle">
        ‹
      </text>
      {DAYS.map((d, i) => {
        const x = 40 + i * 29;
        const on = i === 2;
        return (
          <g key={i}>
            <rect class={on ? "a-accent" : "a-chip"} x={x} y={y} width="25" height="26" rx="5" />
            <text class={on ? "a-on-accent" : "a-fg"} x={x + 12.5} y={y + 11} font-size="8" text-anchor="middle">
              {d}
            </text>
            <text class={on ? "a-on-accent" : "a-muted"} x={x + 12.5} y={y + 21} font-size="6.5" text-anchor="middle">
              {HOURS[i]}
            </text>
          </g>
        );
      })}
      <text class="a-muted" x="254" y={y + 15} font-size="12" text-anchor="middle">
        ›
      </text>
    </g>
  );
}

function StopKey({ x, y }: { x: number; y: number }) {
  return (
    <g>
      <rect class="a-danger" x={x} y={y} width="40" height="18" rx="5" />
      <text class="a-on-accent" x={x + 20} y={y + 12.5} font-size="9" font-weight="600" text-anchor="middle">
        Stop
      </text>
    </g>
  );
}

function Bars({ x, y, widths }: { x: number; y: number; widths: number[] }) {
  return (
    <g>
      {widths.map((w, i) => (
        <rect key={i} class="a-line" x={x} y={y + i * 10} width={w} height="5" rx="2.5" />
      ))}
    </g>
  );
}

function Welcome() {
  return (
    <>
      <rect class="a-card" x="20" y="6" width="240" height="138" rx="10" />
      <rect class="a-line" x="32" y="16" width="60" height="6" rx="3" />
      <rect class="a-accent" x="212" y="13" width="36" height="13" rx="6.5" />
      <text class="a-on-accent" x="230" y="22.5" font-size="8" font-weight="600" text-anchor="middle">
        1.25
      </text>
      <rect class="a-sunk" x="32" y="32" width="216" height="30" rx="6" />
      <text class="a-title" x="42" y="53" font-size="17" font-weight="700">
        1.25
      </text>
      <StopKey x={200} y={38} />
      <WeekStrip y={70} />
      <text class="a-muted" x="32" y="124" font-size="8">
        Acme
      </text>
      <text class="a-fg" x="32" y="135" font-size="9" font-weight="600">
        Website redesign
      </text>
      <text class="a-fg" x="248" y="131" font-size="9" text-anchor="end">
        1.25
      </text>
    </>
  );
}

function Shortcut({ accelerator }: { accelerator: string }) {
  const label = formatAccelerator(accelerator) || "Not set";
  return (
    <>
      <rect class="a-chip" x="18" y="38" width="118" height="66" rx="10" />
      <rect class="a-card" x="22" y="40" width="110" height="58" rx="8" />
      <text class="a-title" x="77" y="75" font-size={label.length > 6 ? 13 : 20} font-weight="700" text-anchor="middle">
        {label}
      </text>
      <path class="a-stroke" d="M146 71h26m-7-6 7 6-7 6" fill="none" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" />
      <rect class="a-card" x="182" y="40" width="82" height="62" rx="8" />
      <text class="a-title" x="194" y="67" font-size="15" font-weight="700">
        0.02
      </text>
      <StopKey x={194} y={76} />
    </>
  );
}

function Idle() {
  return (
    <>
      <rect class="a-card" x="20" y="6" width="240" height="138" rx="10" />
      <WeekStrip y={14} />
      <rect class="a-sunk" x="32" y="50" width="216" height="84" rx="8" />
      <circle class="a-stroke" cx="52" cy="70" r="9" fill="none" stroke-width="1.8" />
      <path class="a-stroke" d="M52 65v5l3 2" fill="none" stroke-width="1.8" stroke-linecap="round" />
      <Bars x={70} y={63} widths={[120, 84]} />
      <rect class="a-chip" x="44" y="106" width="56" height="18" rx="5" />
      <rect class="a-chip" x="106" y="106" width="56" height="18" rx="5" />
      <rect class="a-accent" x="168" y="106" width="68" height="18" rx="5" />
    </>
  );
}

function Reminder() {
  return (
    <>
      <rect class="a-card" x="30" y="28" width="220" height="94" rx="10" />
      <g transform="translate(44 44)">
        <Logo size={30} />
      </g>
      <rect class="a-line" x="86" y="50" width="70" height="6" rx="3" />
      <text class="a-title" x="236" y="57" font-size="11" font-weight="700" text-anchor="end">
        5:00 PM
      </text>
      <Bars x={86} y={76} widths={[150, 110]} />
    </>
  );
}

function Done() {
  return (
    <>
      <rect class="a-card" x="20" y="4" width="240" height="142" rx="10" />
      <text class="a-title" x="32" y="22" font-size="10" font-weight="700">
        Wed, 17 Sep
      </text>
      <text class="a-muted" x="248" y="22" font-size="9" text-anchor="end">
        8.25 this week
      </text>
      <WeekStrip y={30} />
      <text class="a-muted" x="32" y="78" font-size="8">
        Acme
      </text>
      <text class="a-fg" x="32" y="90" font-size="9" font-weight="600">
        Website redesign
      </text>
      <text class="a-fg" x="226" y="86" font-size="9" text-anchor="end">
        2.50
      </text>
      <path class="a-accent" d="M236 80l8 5-8 5z" />
      <rect class="a-accent" x="32" y="110" width="52" height="20" rx="5" />
      <text class="a-on-accent" x="58" y="123.5" font-size="9" font-weight="600" text-anchor="middle">
        + Add
      </text>
      <rect class="a-chip" x="90" y="110" width="70" height="20" rx="5" />
      <text class="a-fg" x="125" y="123.5" font-size="9" text-anchor="middle">
        Presets ▾
      </text>
    </>
  );
}

export function StepArt({ step, accelerator }: { step: StepId; accelerator: string }) {
  return (
    <svg class="gs-art" viewBox="0 0 280 150" width="280" height="150" aria-hidden="true">
      {step === "welcome" && <Welcome />}
      {step === "shortcut" && <Shortcut accelerator={accelerator} />}
      {step === "idle" && <Idle />}
      {step === "reminder" && <Reminder />}
      {step === "done" && <Done />}
    </svg>
  );
}
