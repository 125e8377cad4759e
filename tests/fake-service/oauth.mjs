// The service's OAuth endpoints: authorize (redirects back with a code),
// token (authorization code with PKCE S256, and refresh with rotation),
// revoke and userinfo. Errors follow RFC 6749: {"error": ...} with 400/401.
import { createHash, randomBytes } from "node:crypto";

const BASE = "/api/auth/oauth2";
const CLIENT_ID = "quorvia-desktop";
const DEFAULT_SCOPE = "time:read time:write offline_access openid profile email";
const REDIRECT = /^http:\/\/127\.0\.0\.1:\d{1,5}\/callback$/;

export function reset(state) {
  state.oauth = {
    codes: new Map(), // code -> {client_id, redirect_uri, challenge, scope}
    refresh: new Map(), // refresh token -> {client_id, scope}
    access: new Map(), // access token -> {client_id, scope}
    user: { sub: "u1", name: "Ada Example", email: "ada@example.test" },
  };
}

const o = (state) => state.oauth;
const token = (prefix) => `${prefix}_${randomBytes(18).toString("base64url")}`;

function json(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json", "content-length": Buffer.byteLength(text) });
  res.end(text);
}

function mint(state, client_id, scope) {
  const access_token = token("at");
  const refresh_token = token("rt");
  o(state).access.set(access_token, { client_id, scope });
  o(state).refresh.set(refresh_token, { client_id, scope });
  return { access_token, refresh_token, token_type: "Bearer", expires_in: 3600, scope };
}

// Issues a code for an authorize request's parameters (also used by scripted redirects).
export function issueCode(state, params) {
  const code = token("code");
  o(state).codes.set(code, {
    client_id: params.get("client_id"),
    redirect_uri: params.get("redirect_uri"),
    challenge: params.get("code_challenge"),
    scope: params.get("scope") || DEFAULT_SCOPE,
  });
  return code;
}

export function grant(state, { client_id = CLIENT_ID, scope = DEFAULT_SCOPE } = {}) {
  const t = mint(state, client_id, scope);
  return { access_token: t.access_token, refresh_token: t.refresh_token };
}

function authorize(state, url, res) {
  const p = url.searchParams;
  const redirect = p.get("redirect_uri") ?? "";
  if (p.get("client_id") !== CLIENT_ID || !REDIRECT.test(redirect)) {
    return json(res, 400, { error: "invalid_request", error_description: "Unknown client or redirect." });
  }
  const back = new URL(redirect);
  if (p.get("response_type") !== "code" || p.get("code_challenge_method") !== "S256" || !p.get("code_challenge")) {
    back.searchParams.set("error", "invalid_request");
  } else {
    back.searchParams.set("code", issueCode(state, p));
  }
  if (p.has("state")) back.searchParams.set("state", p.get("state"));
  res.writeHead(302, { location: back.toString() });
  res.end();
}

function tokenEndpoint(state, form, res) {
  const grantType = form.get("grant_type");
  const clientId = form.get("client_id");
  if (clientId !== CLIENT_ID) return json(res, 401, { error: "invalid_client" });
  if (grantType === "authorization_code") {
    const code = o(state).codes.get(form.get("code") ?? "");
    if (!code) return json(res, 400, { error: "invalid_grant", error_description: "Unknown code." });
    o(state).codes.delete(form.get("code")); // one use only
    const challenge = createHash("sha256").update(form.get("code_verifier") ?? "").digest("base64url");
    if (code.client_id !== clientId || code.redirect_uri !== form.get("redirect_uri") || code.challenge !== challenge) {
      return json(res, 400, { error: "invalid_grant", error_description: "Code, redirect or verifier mismatch." });
    }
    return json(res, 200, mint(state, clientId, code.scope));
  }
  if (grantType === "refresh_token") {
    const old = form.get("refresh_token") ?? "";
    const known = o(state).refresh.get(old);
    if (!known || known.client_id !== clientId) return json(res, 400, { error: "invalid_grant" });
    o(state).refresh.delete(old); // rotation: the old token is spent
    return json(res, 200, mint(state, clientId, known.scope));
  }
  return json(res, 400, { error: "unsupported_grant_type" });
}

export async function handle(req, res, body, state) {
  const url = new URL(req.url ?? "/", "http://127.0.0.1");
  if (!url.pathname.startsWith(`${BASE}/`)) return false;
  const method = (req.method ?? "GET").toUpperCase();
  const what = url.pathname.slice(BASE.length + 1);
  const form = new URLSearchParams(body);

  if (what === "authorize" && method === "GET") authorize(state, url, res);
  else if (what === "token" && method === "POST") tokenEndpoint(state, form, res);
  else if (what === "revoke" && method === "POST") {
    const t = form.get("token") ?? "";
    o(state).refresh.delete(t);
    o(state).access.delete(t);
    res.writeHead(200, { "content-length": 0 });
    res.end();
  } else if (what === "userinfo" && method === "GET") {
    const auth = req.headers.authorization ?? "";
    const session = auth.startsWith("Bearer ") ? o(state).access.get(auth.slice(7)) : undefined;
    if (!session) json(res, 401, { error: "invalid_token" });
    else json(res, 200, o(state).user);
  } else json(res, 404, { error: "not_found" });
  return true;
}
