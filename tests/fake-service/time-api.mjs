// The time API of the fake service: entries, timers, paging, the picker and project activities,
// with problem-detail errors, idempotent creates and the CORS answers a web view needs.
// Test-only scripting lives under /__time/.
//
// A running entry's clock runs from its started_at, which is when it last started minus the
// seconds it had logged before: a start or restart sets started_at = now - seconds, and a stop
// sets seconds = ended_at - started_at.

const API = "/api/v1/time";
const PROBLEM_BASE = "https://quorvia.example/problems/";
const MAX_PAGE = 100;

const DEFAULT_PICKER = {
  projects: [
    { id: "p1", name: "Website", company: "Acme" },
    { id: "p2", name: "Mobile app", company: "Acme" },
  ],
  inactive_projects: [{ id: "p0", name: "Archive", company: null }],
  activities: [{ id: "a1", name: "Design", code: "DES" }],
  activities_by_project: { p1: [{ id: "a1", name: "Design" }] },
  tasks: [{ id: "t1", title: "Landing page", number: 7 }],
  tickets: [{ id: "k1", subject: "Login fails", number: 42 }],
  parallel_timers: false,
};

export function reset(state) {
  state.time = {
    user: "u1",
    stamp: 1000,
    seq: 0,
    entries: new Map(), // server id -> entry
    keys: new Map(), // idempotency key -> server id
    picker: structuredClone(DEFAULT_PICKER),
    projectActivities: {
      p1: {
        global: [
          { id: "a1", name: "Design", hidden: false },
          { id: "a9", name: "Old", hidden: true },
        ],
        custom: [{ id: "c1", name: "Review", archived: false }],
      },
    },
    faults: [],
    log: [],
    pageSize: MAX_PAGE,
    now: null,
    today: null,
  };
  return state.time;
}

function time(state) {
  return state.time ?? reset(state);
}

const nowOf = (t) => (t.now ?? Math.floor(Date.now() / 1000));

function localDay(seconds) {
  const d = new Date(seconds * 1000);
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  return {
    "access-control-allow-origin": origin ? origin : "*",
    vary: "Origin",
  };
}

function send(req, res, status, body, extra = {}) {
  const headers = { ...corsHeaders(req), ...extra };
  if (body === undefined) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = typeof body === "string" ? body : JSON.stringify(body);
  if (!headers["content-type"]) headers["content-type"] = "application/json";
  res.writeHead(status, headers);
  res.end(text);
}

function problem(req, res, status, name, detail) {
  send(
    req,
    res,
    status,
    { type: PROBLEM_BASE + name, title: name.replace(/_/g, " "), status, detail },
    { "content-type": "application/problem+json" },
  );
}

function parseBody(body) {
  if (body === undefined || body === null) return undefined;
  if (typeof body === "object" && !(body instanceof Uint8Array)) return body;
  const text = typeof body === "string" ? body : Buffer.from(body).toString("utf8");
  if (text.trim() === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return Symbol.for("unreadable");
  }
}

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);
const optText = (v) => v === null || v === undefined || typeof v === "string";

/** Checks the fields of an entry body that are present; a create needs the required ones. */
function validate(input, creating) {
  if (!isObject(input)) return "The request body must be a JSON object.";
  if (creating || "project_id" in input) {
    if (typeof input.project_id !== "string" || input.project_id === "") return "A project is required.";
  }
  if (creating || "spent_on" in input) {
    if (typeof input.spent_on !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(input.spent_on)) {
      return "spent_on must be a day (YYYY-MM-DD).";
    }
  }
  if ("seconds" in input && (!Number.isInteger(input.seconds) || input.seconds < 0 || input.seconds > 86400 * 7)) {
    return "seconds must be a whole number of seconds.";
  }
  for (const k of ["activity_id", "task_id", "ticket_id"]) {
    if (k in input && !optText(input[k])) return `${k} must be text or null.`;
  }
  if ("notes" in input && typeof input.notes !== "string") return "notes must be text.";
  for (const k of ["billable", "parallel"]) {
    if (k in input && typeof input[k] !== "boolean") return `${k} must be true or false.`;
  }
  if (input.task_id && input.ticket_id) return "An entry takes a task or a ticket, not both.";
  return null;
}

const FIELDS = ["project_id", "activity_id", "task_id", "ticket_id", "spent_on", "seconds", "notes", "billable", "parallel"];

function touch(t, e) {
  t.stamp += 1;
  e.updated_at = t.stamp;
}

function makeEntry(t, input, running) {
  t.seq += 1;
  const e = {
    id: `srv-${t.seq}`,
    client_ref: typeof input.client_ref === "string" && input.client_ref !== "" ? input.client_ref : null,
    user_id: t.user,
    project_id: input.project_id,
    activity_id: input.activity_id ?? null,
    task_id: input.task_id ?? null,
    ticket_id: input.ticket_id ?? null,
    spent_on: input.spent_on,
    seconds: input.seconds ?? 0,
    notes: input.notes ?? "",
    billable: input.billable ?? true,
    started_at: running ? nowOf(t) - (input.seconds ?? 0) : null,
    ended_at: null,
    parallel: input.parallel ?? false,
    locked_at: null,
    invoice_line_id: null,
    approval_state: "draft",
    source: input.source ?? "api",
    updated_at: 0,
    deleted: false,
  };
  touch(t, e);
  t.entries.set(e.id, e);
  return e;
}

const isLocked = (e) =>
  e.locked_at !== null || e.invoice_line_id !== null || e.approval_state === "submitted" || e.approval_state === "approved";

const runningPrimary = (t) =>
  [...t.entries.values()].find((e) => !e.deleted && e.started_at !== null && e.ended_at === null && !e.parallel);

const live = (t, id) => {
  const e = t.entries.get(id);
  return e && !e.deleted ? e : null;
};

const wire = (e) => (e.deleted ? { id: e.id, client_ref: e.client_ref, updated_at: e.updated_at, deleted: true } : { ...e });

function encodeCursor(since, e) {
  return Buffer.from(JSON.stringify({ s: since, u: e.updated_at, i: e.id })).toString("base64url");
}

function decodeCursor(text) {
  try {
    const c = JSON.parse(Buffer.from(text, "base64url").toString("utf8"));
    return isObject(c) && Number.isInteger(c.s) && Number.isInteger(c.u) && typeof c.i === "string" ? c : null;
  } catch {
    return null;
  }
}

function segments(pathname) {
  try {
    return pathname.split("/").filter((s) => s !== "").map(decodeURIComponent);
  } catch {
    return null;
  }
}

function matchFault(t, method, pathname) {
  for (const f of t.faults) {
    if (f.method && f.method !== method) continue;
    if (f.path && !pathname.startsWith(f.path)) continue;
    if (f.skip > 0) {
      f.skip -= 1;
      continue;
    }
    if (f.times !== null) {
      f.times -= 1;
      if (f.times <= 0) t.faults.splice(t.faults.indexOf(f), 1);
    }
    return f;
  }
  return null;
}

function script(req, res, t, state, rest, input) {
  const method = req.method;
  const what = rest.join("/");
  if (method === "POST" && what === "reset") {
    reset(state);
    return send(req, res, 200, { ok: true });
  }
  if (method === "POST" && what === "fault") {
    // {method?, path?, status, body?, drop?, times? (default 1, null = always), skip?}
    t.faults.push({
      method: input?.method ?? null,
      path: input?.path ?? null,
      status: input?.status ?? 500,
      body: input?.body,
      drop: input?.drop === true,
      times: input?.times === null ? null : (input?.times ?? 1),
      skip: input?.skip ?? 0,
    });
    return send(req, res, 200, { ok: true });
  }
  if (method === "POST" && what === "config") {
    if (Number.isInteger(input?.pageSize)) t.pageSize = input.pageSize;
    if ("now" in (input ?? {})) t.now = input.now;
    if (isObject(input?.picker)) t.picker = input.picker;
    if (isObject(input?.projectActivities)) t.projectActivities = input.projectActivities;
    return send(req, res, 200, { ok: true });
  }
  if (method === "POST" && what === "seed") {
    // Entries made elsewhere (or changed there): each gets a fresh change stamp.
    const out = [];
    for (const raw of input?.entries ?? []) {
      const existing = raw.id ? t.entries.get(raw.id) : null;
      let e = existing;
      if (!e) {
        e = makeEntry(t, { project_id: "p1", spent_on: localDay(nowOf(t)), ...raw }, false);
        if (typeof raw.id === "string" && raw.id !== "") {
          t.entries.delete(e.id);
          e.id = raw.id;
          t.entries.set(e.id, e);
        }
      }
      Object.assign(e, raw, { id: e.id });
      touch(t, e);
      out.push(wire(e));
    }
    return send(req, res, 200, { data: out });
  }
  if (method === "GET" && what === "entries") {
    return send(req, res, 200, { data: [...t.entries.values()] });
  }
  if (method === "GET" && what === "log") {
    return send(req, res, 200, { data: t.log });
  }
  return problem(req, res, 404, "not_found", "No such scripting call.");
}

export async function handle(req, res, body, state) {
  const url = new URL(req.url ?? "/", "http://fake.invalid");
  const pathname = url.pathname;
  const isApi = pathname === API || pathname.startsWith(`${API}/`);
  const isScript = pathname.startsWith("/__time/");
  if (!isApi && !isScript) return false;

  const t = time(state);
  const method = (req.method ?? "GET").toUpperCase();
  const input = parseBody(body);

  if (isScript) {
    script(req, res, t, state, pathname.slice("/__time/".length).split("/"), input);
    return true;
  }

  if (method === "OPTIONS") {
    send(req, res, 204, undefined, {
      "access-control-allow-methods": "GET, POST, PATCH, DELETE, OPTIONS",
      "access-control-allow-headers": "authorization, content-type, idempotency-key",
      "access-control-max-age": "600",
    });
    return true;
  }

  t.log.push({
    method,
    path: req.url,
    headers: {
      authorization: req.headers.authorization ?? null,
      "content-type": req.headers["content-type"] ?? null,
      "idempotency-key": req.headers["idempotency-key"] ?? null,
    },
    body: typeof input === "symbol" ? null : (input ?? null),
  });

  const fault = matchFault(t, method, pathname);
  if (fault) {
    if (fault.drop) {
      req.socket.destroy();
      return true;
    }
    if (fault.body !== undefined) send(req, res, fault.status, fault.body);
    else if (fault.status >= 200 && fault.status <= 299) send(req, res, fault.status, undefined);
    else problem(req, res, fault.status, "injected", `Injected failure ${fault.status}.`);
    return true;
  }

  const auth = req.headers.authorization ?? "";
  const token = auth.startsWith("Bearer ") ? auth.slice(7) : "";
  // Tokens are checked against the sign-in's own when it runs in the same service.
  const known = state.oauth?.access;
  const tokenOk = token !== "" && (!(known instanceof Map) || known.has(token));
  if (!tokenOk) {
    problem(req, res, 401, "unauthorized", "A valid access token is required.");
    return true;
  }

  if (typeof input === "symbol") {
    problem(req, res, 400, "bad_request", "The request body is not JSON.");
    return true;
  }

  const parts = segments(pathname);
  if (parts === null) {
    problem(req, res, 400, "bad_request", "The path is not valid.");
    return true;
  }
  const rest = parts.slice(3); // after api, v1, time
  route(req, res, t, method, rest, url.searchParams, input);
  return true;
}

function route(req, res, t, method, rest, query, input) {
  const [head, id, tail, ...more] = rest;
  const key = req.headers["idempotency-key"];

  if (head === "timer" && id === undefined && method === "GET") {
    const running = [...t.entries.values()].filter((e) => !e.deleted && e.started_at !== null && e.ended_at === null);
    return send(req, res, 200, { entries: running.map(wire) });
  }

  if (head === "timer" && id === "start" && tail === undefined && method === "POST") {
    if (typeof key === "string" && t.keys.has(key)) return send(req, res, 200, wire(t.entries.get(t.keys.get(key))));
    const bad = validate(input, true);
    if (bad) return problem(req, res, 422, "invalid_entry", bad);
    if (!input.parallel && runningPrimary(t)) return problem(req, res, 409, "timer_running", "A timer is already running.");
    const e = makeEntry(t, input, true);
    if (typeof key === "string" && key !== "") t.keys.set(key, e.id);
    return send(req, res, 201, wire(e));
  }

  if (head === "timer" && id === "stop" && tail === undefined && method === "POST") {
    const target = isObject(input) ? input.entry_id : undefined;
    if (typeof target !== "string" || target === "") return problem(req, res, 422, "invalid_request", "entry_id is required.");
    const e = live(t, target);
    if (!e) return problem(req, res, 404, "not_found", "No such entry.");
    if (e.started_at === null || e.ended_at !== null) return problem(req, res, 409, "not_running", "That timer is not running.");
    e.ended_at = Math.max(nowOf(t), e.started_at);
    e.seconds = e.ended_at - e.started_at;
    touch(t, e);
    return send(req, res, 200, wire(e));
  }

  if (head === "entries" && id === undefined && method === "POST") {
    if (typeof key === "string" && t.keys.has(key)) return send(req, res, 200, wire(t.entries.get(t.keys.get(key))));
    const bad = validate(input, true);
    if (bad) return problem(req, res, 422, "invalid_entry", bad);
    const e = makeEntry(t, input, false);
    if (typeof key === "string" && key !== "") t.keys.set(key, e.id);
    return send(req, res, 201, wire(e));
  }

  if (head === "entries" && id === undefined && method === "GET") return list(req, res, t, query);

  if (head === "entries" && id !== undefined && more.length === 0) {
    const e = live(t, id);
    if (tail === undefined && method === "DELETE") {
      if (!e) return problem(req, res, 404, "not_found", "No such entry.");
      if (isLocked(e)) return problem(req, res, 409, "locked", "This entry is locked.");
      e.deleted = true;
      touch(t, e);
      return send(req, res, 204, undefined);
    }
    if (tail === undefined && method === "PATCH") {
      if (!e) return problem(req, res, 404, "not_found", "No such entry.");
      if (isLocked(e)) return problem(req, res, 409, "locked", "This entry is locked.");
      const bad = validate(input, false);
      if (bad) return problem(req, res, 422, "invalid_entry", bad);
      for (const f of FIELDS) if (f in input) e[f] = input[f];
      touch(t, e);
      return send(req, res, 200, wire(e));
    }
    if (tail === "restart" && method === "POST") {
      if (!e) return problem(req, res, 404, "not_found", "No such entry.");
      if (isLocked(e)) return problem(req, res, 409, "locked", "This entry is locked.");
      if (e.spent_on !== (t.today ?? localDay(nowOf(t)))) {
        return problem(req, res, 409, "not_today", "Only an entry of today can be restarted.");
      }
      const other = runningPrimary(t);
      if (!e.parallel && other && other.id !== e.id) return problem(req, res, 409, "timer_running", "A timer is already running.");
      if (e.started_at === null || e.ended_at !== null) {
        e.started_at = nowOf(t) - e.seconds;
        e.ended_at = null;
        touch(t, e);
      }
      return send(req, res, 200, wire(e));
    }
  }

  if (head === "picker" && id === undefined && method === "GET") return send(req, res, 200, t.picker);

  if (head === "projects" && id !== undefined && tail === "activities" && more.length === 0 && method === "GET") {
    const found = t.projectActivities[id];
    if (!found) return problem(req, res, 404, "not_found", "No such project.");
    return send(req, res, 200, found);
  }

  return problem(req, res, 404, "not_found", "No such resource.");
}

function list(req, res, t, query) {
  const user = query.get("user_id");
  if (user !== "me" && user !== t.user) return problem(req, res, 400, "bad_request", "user_id must be me.");
  const sinceText = query.get("updated_since") ?? "0";
  if (!/^\d+$/.test(sinceText)) return problem(req, res, 400, "bad_request", "updated_since must be a whole number.");
  const since = Number(sinceText);
  const limitText = query.get("limit") ?? String(MAX_PAGE);
  if (!/^\d+$/.test(limitText) || Number(limitText) < 1) return problem(req, res, 400, "bad_request", "limit must be positive.");
  const limit = Math.min(Number(limitText), MAX_PAGE, t.pageSize);
  const withDeleted = query.get("include_deleted") === "1";

  let after = null;
  const cursorText = query.get("cursor");
  if (cursorText !== null) {
    after = decodeCursor(cursorText);
    if (!after || after.s !== since) return problem(req, res, 400, "bad_cursor", "The cursor is not valid for this query.");
  }

  const rows = [...t.entries.values()]
    .filter((e) => e.user_id === t.user && e.updated_at > since && (withDeleted || !e.deleted))
    .sort((a, b) => a.updated_at - b.updated_at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .filter((e) => !after || e.updated_at > after.u || (e.updated_at === after.u && e.id > after.i));
  const page = rows.slice(0, limit);
  const hasMore = rows.length > limit;
  const out = { data: page.map(wire), has_more: hasMore };
  if (hasMore) out.next_cursor = encodeCursor(since, page[page.length - 1]);
  return send(req, res, 200, out);
}
