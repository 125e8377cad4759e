// The web side of the sign-in: a cached access token per window and one shared refresh.
import { emit } from "../native/bridge";
import { oauthHasSession, oauthLogin, oauthRefresh, oauthSignOut, oauthUserinfo } from "../native/commands";
import { subscribe } from "../native/events";
import type { AuthSession, UserInfo } from "../native/types";
import { nowSeconds } from "../time/clock";
import { clientId, serviceOrigin } from "./config";

/** A token is renewed once this many seconds or fewer of its life remain. */
export const REFRESH_MARGIN = 60;

let cached: AuthSession | null = null;
let inFlight: Promise<AuthSession> | null = null;
// The token the service refused last, handed to the next refresh so the native side's copy goes too.
let refused: string | undefined;

/** Forgets this window's session state (for tests). */
export function resetSessionCache(): void {
  cached = null;
  inFlight = null;
  refused = undefined;
}

export async function getAccessToken(): Promise<string> {
  if (cached && cached.expires_at - REFRESH_MARGIN > nowSeconds()) return cached.access_token;
  if (!inFlight) {
    const turnedAway = refused;
    refused = undefined;
    const refresh = oauthRefresh(serviceOrigin, clientId, turnedAway).then((session) => {
      cached = session;
      return session;
    });
    inFlight = refresh;
    const clear = () => {
      if (inFlight === refresh) inFlight = null;
    };
    refresh.then(clear, clear);
  }
  return (await inFlight).access_token;
}

/**
 * Forgets the cached session when it still holds this token (the service refused it), so the
 * next `getAccessToken` asks for a new one. A newer token cached meanwhile is kept.
 */
export function dropAccessToken(token: string): void {
  if (cached?.access_token !== token) return;
  cached = null;
  refused = token;
}

export async function signIn(): Promise<AuthSession> {
  const session = await oauthLogin(serviceOrigin, clientId);
  cached = session;
  return session;
}

export async function signOut(): Promise<void> {
  cached = null;
  await oauthSignOut(serviceOrigin, clientId);
}

export async function fetchUserInfo(): Promise<UserInfo> {
  const token = await getAccessToken();
  return oauthUserinfo(serviceOrigin, token);
}

export function hasSession(): Promise<boolean> {
  return oauthHasSession();
}

export function announceSessionChanged(): Promise<void> {
  return emit("session-changed");
}

export function onSessionChanged(handler: () => void): () => void {
  return subscribe("session-changed", () => handler());
}
