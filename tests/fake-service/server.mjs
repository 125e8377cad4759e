// A fake of the Quorvia service for tests, on 127.0.0.1 only.
//
//   node server.mjs [--port N] [--tls-key FILE --tls-cert FILE]
//       (N = 0 or absent: a free port)
//
// Prints one line "listening <port>" on stdout once it accepts connections
// ("listening <port> tls <port>" with a key and certificate: the same routes
// are served over HTTPS on a second free port), and exits on SIGTERM, SIGINT
// or when its stdin closes.
//
// Routes, in order: the scripting endpoints below, the OAuth endpoints
// (./oauth.mjs), then the time API from ./time-api.mjs when that file exists.
// A route module exports
//   async function handle(req, res, body, state) -> true when it answered
// (body: the request body as a UTF-8 string, "" when there is none; state:
// one object shared by all modules for the server's life) and optionally
//   function reset(state)
// which POST /__reset calls to drop the module's data.
//
// Scripting, for any path:
//   POST /__script  JSON object or array of objects, queued per path:
//       {path, method?, status?, body? (text, or JSON written out),
//        bodyBase64? (bytes, in place of body), noLength? (no Content-Length:
//        the body is sent chunked), contentType?, headers?, delayMs?,
//        cutBody? (the connection drops before the promised body is complete), query? (authorize only: the raw
//        callback query, "{code}" and "{state}" filled in), times? (default 1)}
//     The next matching request takes the answer instead of the real route
//     (it is still logged).
//   GET  /__log     the requests received, oldest first:
//       [{method, path, query, headers, body}]   (body exactly as received)
//   POST /__reset   clears the log, the queued answers and every module's data.
//   POST /__grant   {client_id?, scope?} -> {access_token, refresh_token}: a
//     session as if someone had signed in, for tests that start signed in.
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import * as oauth from "./oauth.mjs";

const modules = [oauth];
try {
  modules.push(await import("./time-api.mjs"));
} catch (e) {
  if (e?.code !== "ERR_MODULE_NOT_FOUND") throw e;
}

const state = {};
let log = [];
let scripts = [];

function resetAll() {
  log = [];
  scripts = [];
  for (const m of modules) m.reset?.(state);
}
resetAll();

function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json", "content-length": Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function takeScript(method, path) {
  const i = scripts.findIndex((s) => s.path === path && (!s.method || s.method.toUpperCase() === method));
  if (i < 0) return null;
  const s = scripts[i];
  if (s.times !== null && --s.remaining <= 0) scripts.splice(i, 1);
  return s;
}

async function answerScripted(req, res, s, url) {
  if (s.delayMs) await sleep(s.delayMs);
  if (res.destroyed) return;
  if (s.query !== undefined) {
    // An authorize redirect with a callback query of the test's choosing.
    const redirect = url.searchParams.get("redirect_uri") ?? "";
    const q = String(s.query)
      .replaceAll("{state}", encodeURIComponent(url.searchParams.get("state") ?? ""))
      .replaceAll("{code}", encodeURIComponent(oauth.issueCode(state, url.searchParams)));
    res.writeHead(s.status ?? 302, { location: q ? `${redirect}?${q}` : redirect });
    res.end();
    return;
  }
  const body =
    s.bodyBase64 !== undefined ? Buffer.from(s.bodyBase64, "base64")
    : s.body === undefined ? "" : typeof s.body === "string" ? s.body : JSON.stringify(s.body);
  const headers = { ...(s.headers ?? {}) };
  if (s.contentType !== undefined) headers["content-type"] = s.contentType;
  else if (s.body !== undefined && typeof s.body !== "string") headers["content-type"] = "application/json";
  if (s.cutBody) {
    // Promises more than it sends, then drops the connection.
    headers["content-length"] = Buffer.byteLength(body) + 100;
    res.writeHead(s.status ?? 200, headers);
    res.write(body, () => setTimeout(() => res.socket?.destroy(), 20));
    return;
  }
  if (!s.noLength) headers["content-length"] = Buffer.byteLength(body);
  res.writeHead(s.status ?? 200, headers);
  res.end(body);
}

async function route(req, res) {
  const url = new URL(req.url ?? "/", "http://127.0.0.1");
  const method = (req.method ?? "GET").toUpperCase();
  const body = await readBody(req);

  if (url.pathname === "/__script" && method === "POST") {
    const list = [].concat(JSON.parse(body || "[]"));
    for (const s of list) scripts.push({ ...s, remaining: s.times === undefined ? 1 : s.times });
    return sendJson(res, 200, { queued: list.length });
  }
  if (url.pathname === "/__log" && method === "GET") return sendJson(res, 200, log);
  if (url.pathname === "/__reset" && method === "POST") {
    resetAll();
    return sendJson(res, 200, {});
  }
  if (url.pathname === "/__grant" && method === "POST") {
    return sendJson(res, 200, oauth.grant(state, body ? JSON.parse(body) : {}));
  }

  log.push({ method, path: url.pathname, query: url.search.slice(1), headers: req.headers, body });
  const s = takeScript(method, url.pathname);
  if (s) return answerScripted(req, res, s, url);

  for (const m of modules) {
    if (await m.handle(req, res, body, state)) return;
  }
  sendJson(res, 404, { error: "not_found" });
}

const answer = (req, res) => {
  route(req, res).catch((e) => {
    if (!res.headersSent) sendJson(res, 500, { error: "fake_service_error", message: String(e?.message ?? e) });
    else res.destroy();
  });
};
const server = http.createServer(answer);
const option = (name) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
};
const tlsKey = option("--tls-key");
const tlsCert = option("--tls-cert");
const tlsServer = tlsKey && tlsCert
  ? https.createServer({ key: fs.readFileSync(tlsKey), cert: fs.readFileSync(tlsCert) }, answer)
  : null;

let port = 0;
const at = process.argv.indexOf("--port");
if (at >= 0) port = Number(process.argv[at + 1] ?? 0);

function stop() {
  server.close();
  server.closeAllConnections?.();
  tlsServer?.close();
  tlsServer?.closeAllConnections?.();
  process.exit(0);
}
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
process.stdin.on("end", stop);
process.stdin.on("close", stop);
process.stdin.resume();

server.listen(port, "127.0.0.1", () => {
  if (!tlsServer) return process.stdout.write(`listening ${server.address().port}\n`);
  tlsServer.listen(0, "127.0.0.1", () => {
    process.stdout.write(`listening ${server.address().port} tls ${tlsServer.address().port}\n`);
  });
});
