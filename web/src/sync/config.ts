import { windowLabel } from "../native/bridge";

const LOOPBACK = /^http:\/\/127\.0\.0\.1:\d{1,5}$/;

/**
 * The service's HTTPS origin, fixed at build time. Only WebDriver's windows, which exist only under
 * the program's test-only automation switch, may name a fake service on the loopback address
 * with the page parameter `service`.
 */
export function serviceOriginFor(built: string, label: string | null, search: string): string {
  const origin = built.replace(/\/+$/, "");
  if (!label || !label.startsWith("automation-")) return origin;
  const asked = new URLSearchParams(search).get("service");
  return asked && LOOPBACK.test(asked) ? asked : origin;
}

export const serviceOrigin: string = serviceOriginFor(
  __SERVICE_ORIGIN__,
  windowLabel(),
  typeof location === "undefined" ? "" : location.search,
);

/** The program's OAuth client id towards the service. */
export const clientId = "quorvia-desktop";
