/** The service's HTTPS origin, fixed at build time. */
export const serviceOrigin: string = __SERVICE_ORIGIN__.replace(/\/+$/, "");

/** The program's OAuth client id towards the service. */
export const clientId = "quorvia-desktop";
