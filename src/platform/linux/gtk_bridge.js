// The page side of the command channel, injected into each window's top
// frame only, at document start; the shell fills in the window's label and
// its secret where the placeholders stand. Every message carries the secret:
// the channel's handler is reachable from any frame of the page, and only
// this script, out of reach of the page's other frames, knows it. Replies
// come back as "1" or "0" followed by JSON, so a rejection carries the
// command's value unchanged (WebKit's own error path would wrap it in an
// Error).
(() => {
  if (window.__quorvia) return;
  const channel = window.webkit.messageHandlers.__quorvia;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const secret = __SECRET__;
  const listeners = new Map();
  const text = (e) => typeof e === "string" ? e : String(e && e.message || e);
  const bytesOf = (a) => a instanceof ArrayBuffer ? new Uint8Array(a)
      : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  const base64 = (b) => {
    let s = "";
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const invoke = (cmd, args) => {
    let message;
    try {
      // The secret is written in by hand, so no toJSON of the page sees it.
      const body = (args instanceof ArrayBuffer || ArrayBuffer.isView(args))
          ? stringify({ cmd: String(cmd), bytes: base64(bytesOf(args)) })
          : stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      message = '{"secret":"' + secret + '",' + body.slice(1);
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then((reply) => {
      const value = parse(reply.slice(1));
      if (reply[0] === "1") return value;
      throw value;
    }, (e) => { throw text(e); });
  };
  const api = {
    label: __LABEL__,
    invoke,
    listen(event, handler) {
      // Asking first lets the grant refuse a window that may not listen.
      const key = String(event);
      return invoke("plugin:event|listen", { event: key }).then(() => {
        let set = listeners.get(key);
        if (!set) listeners.set(key, set = new Set());
        const entry = (p) => handler(p);
        set.add(entry);
        return () => { set.delete(entry); };
      });
    },
    emit(event, payload) {
      return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload })
          .then(() => undefined);
    },
    emitTo(label, event, payload) {
      return invoke("plugin:event|emit_to",
          { target: String(label), event: String(event), payload: payload === undefined ? null : payload })
          .then(() => undefined);
    },
    close() { return invoke("plugin:window|close").then(() => undefined); },
    __dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const h of [...set]) {
        try { h(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  };
  Object.defineProperty(window, "__quorvia", { value: Object.freeze(api), writable: false, configurable: false });
})();
