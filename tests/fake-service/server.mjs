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
//
// Faults, a misbehaving network between the program and the service:
//   POST /__faults  JSON object or array of objects, appended to the armed list:
//       {method?, path, action, value?, count? (default 1; 0 or null: every
//        match), skip? (matches to let through first)}
//     path is a pattern where "*" matches any run of characters; it is matched
//     against the path alone, or against path and query when it holds a "?".
//     Every request except the /__ control paths and OPTIONS preflights (unless
//     method is "OPTIONS") takes the first armed fault that matches; it is
//     logged all the same. Actions:
//       "status" answers `value` (default 500) with a problem body; the request
//                never reaches the service.
//       "hang"   never answers and never reaches the service; with value
//                "after" the service does the work and its answer is held back.
//       "delay"  waits `value` milliseconds, then goes on to the service.
//       "cut"    the service answers; its status, its headers (with the whole
//                body's Content-Length) and `value` bytes of its body (default:
//                half) are sent, then the connection drops.
//       "body"   the service answers; its body is replaced by `value` (a text
//                as it is, anything else written out as JSON), status and
//                content type kept.
//   GET    /__faults  the faults still armed.
//   DELETE /__faults  disarms every fault and drops the hung connections
//     (POST /__reset does the same).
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
let faults = [];
const hung = new Set();

function clearFaults() {
  faults = [];
  for (const socket of hung) socket.destroy();
  hung.clear();
}

function resetAll() {
  log = [];
  scripts = [];
  clearFaults();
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

const ACTIONS = new Set(["status", "hang", "delay", "cut", "body"]);

function globToRegExp(pattern) {
  const text = String(pattern).split("*").map((p) => p.replace(/[.+?^${}()|[\]\\]/g, "\\$&")).join(".*");
  return new RegExp(`^${text}$`);
}

function armFault(f) {
  if (typeof f !== "object" || f === null || !ACTIONS.has(f.action) || typeof f.path !== "string") {
    throw new Error("a fault needs a path and one of the actions status, hang, delay, cut, body");
  }
  const every = f.count === 0 || f.count === null;
  return {
    method: f.method ? String(f.method).toUpperCase() : null,
    path: f.path,
    match: globToRegExp(f.path),
    action: f.action,
    value: f.value,
    remaining: every ? null : (f.count ?? 1),
    skip: f.skip ?? 0,
  };
}

function takeFault(method, url) {
  for (const f of faults) {
    if (f.method ? f.method !== method : method === "OPTIONS") continue;
    if (!f.match.test(f.path.includes("?") ? url.pathname + url.search : url.pathname)) continue;
    if (f.skip > 0) {
      f.skip -= 1;
      continue;
    }
    if (f.remaining !== null && --f.remaining <= 0) faults.splice(faults.indexOf(f), 1);
    return f;
  }
  return null;
}

const describeFault = (f) => ({ method: f.method, path: f.path, action: f.action, value: f.value, count: f.remaining, skip: f.skip });

/** Takes what a route writes, so a fault can send it changed. */
class HeldAnswer {
  constructor(real) {
    this.socket = real.socket;
    this.statusCode = 200;
    this.headers = {};
    this.chunks = [];
    this.headersSent = false;
    this.finished = new Promise((resolve) => (this.finish = resolve));
    this.socket?.once("close", () => this.finish());
  }
  get destroyed() {
    return this.socket?.destroyed ?? false;
  }
  setHeader(name, value) {
    this.headers[name.toLowerCase()] = value;
  }
  writeHead(status, headers = {}) {
    this.statusCode = status;
    for (const [k, v] of Object.entries(headers)) this.headers[k.toLowerCase()] = v;
    this.headersSent = true;
    return this;
  }
  write(chunk, done) {
    this.chunks.push(Buffer.from(chunk));
    if (typeof done === "function") done();
    return true;
  }
  end(chunk) {
    if (chunk !== undefined && chunk !== null) this.write(chunk);
    this.headersSent = true;
    this.finish();
  }
  destroy() {
    this.socket?.destroy();
    this.finish();
  }
}

function hold(res) {
  hung.add(res.socket);
  res.socket.once("close", () => hung.delete(res.socket));
}

async function applyFault(f, req, res, serve) {
  if (f.action === "status") {
    const status = Number.isInteger(f.value) ? f.value : 500;
    const text = JSON.stringify({ type: "https://quorvia.example/problems/injected", title: "injected", status, detail: `Injected failure ${status}.` });
    res.writeHead(status, {
      "content-type": "application/problem+json",
      "content-length": Buffer.byteLength(text),
      "access-control-allow-origin": req.headers.origin ?? "*",
    });
    return res.end(text);
  }
  if (f.action === "delay") {
    await sleep(Number(f.value) || 0);
    if (res.destroyed) return;
    return serve(res);
  }
  if (f.action === "hang" && f.value !== "after") return hold(res);

  const held = new HeldAnswer(res);
  await serve(held);
  await held.finished;
  if (res.destroyed) return;
  const body = Buffer.concat(held.chunks);
  const headers = { ...held.headers };
  delete headers["content-length"];
  delete headers["transfer-encoding"];
  if (f.action === "hang") return hold(res);
  if (f.action === "body") {
    const text = typeof f.value === "string" ? f.value : JSON.stringify(f.value ?? null);
    res.writeHead(held.statusCode, { ...headers, "content-length": Buffer.byteLength(text) });
    return res.end(text);
  }
  // cut
  const sent = Number.isInteger(f.value) ? Math.max(0, Math.min(f.value, body.length - 1)) : Math.floor(body.length / 2);
  res.writeHead(held.statusCode, { ...headers, "content-length": Math.max(body.length, 1) });
  res.write(body.subarray(0, sent), () => setTimeout(() => res.socket?.destroy(), 20));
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
  if (url.pathname === "/__faults") {
    if (method === "POST") {
      let list;
      try {
        list = [].concat(JSON.parse(body || "[]")).map(armFault);
      } catch (e) {
        return sendJson(res, 400, { error: String(e?.message ?? e) });
      }
      faults.push(...list);
      return sendJson(res, 200, { armed: list.length });
    }
    if (method === "GET") return sendJson(res, 200, faults.map(describeFault));
    if (method === "DELETE") {
      clearFaults();
      return sendJson(res, 200, {});
    }
  }

  log.push({ method, path: url.pathname, query: url.search.slice(1), headers: req.headers, body });
  const serve = async (out) => {
    const s = takeScript(method, url.pathname);
    if (s) return answerScripted(req, out, s, url);
    for (const m of modules) {
      if (await m.handle(req, out, body, state)) return;
    }
    sendJson(out, 404, { error: "not_found" });
  };
  const f = takeFault(method, url);
  if (f) return applyFault(f, req, res, serve);
  return serve(res);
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
