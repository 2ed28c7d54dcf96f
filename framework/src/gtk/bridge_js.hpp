/*
 * Defines a script that gives the page a frozen window.__fw object for calling commands, listening
 * to events and emitting them. Every request goes out through invoke, which posts to the app
 * scheme and turns the answer into parsed JSON, raw bytes or a thrown error text. listen and emit
 * are built on it as commands of the event plug-in, while _dispatch brings events back to handlers
 * by id. The mouse listeners use the same path to drag or maximize the window.
 */
#pragma once
// The page side of the bridge, injected at document start in the top frame.
namespace fw::gtk {

// The first check matters because __fw cannot be redefined: a second run would throw, after
// doubling the mouse listeners. listen stores its handler before it asks for events, so one that
// arrives ahead of the answer still finds it, and a refused request removes it again. dispatch
// skips ids already removed and logs a throwing handler, so the rest still run. A drag starts once
// the horizontal and vertical moves add up to 3: 2 across and 1 down is enough, 1 and 1 is not.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__fw) return;
  const IPC = 'app://localhost/__ipc/';
  const handlers = new Map();
  let nextId = 1;

  const isBytes = (v) =>
    v instanceof ArrayBuffer || ArrayBuffer.isView(v) || (typeof Blob !== 'undefined' && v instanceof Blob);

  async function invoke(command, args, options) {
    const given = options && options.headers;
    const headers = given instanceof Headers ? Object.fromEntries(given.entries()) : Object.assign({}, given);
    let body;
    if (isBytes(args)) {
      body = args;
      headers['Content-Type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers['Content-Type'] = 'application/json';
    }
    if (typeof DecompressionStream === 'function') headers['X-Fw-Accept-Packed'] = 'deflate-raw';
    const res = await fetch(IPC + encodeURIComponent(command), { method: 'POST', body, headers });
    if (!res.ok) throw await res.text();
    if (res.headers.get('X-Fw-Packed') === 'deflate-raw')
      return JSON.parse(await new Response(res.body.pipeThrough(new DecompressionStream('deflate-raw'))).text());
    const type = res.headers.get('Content-Type') || '';
    return type.startsWith('application/json') ? res.json() : res.arrayBuffer();
  }

  async function listen(event, handler, options) {
    const id = nextId++;
    handlers.set(id, { event, handler });
    const target = (options && options.target) || { kind: 'Any' };
    try {
      await invoke('plugin:event|listen', { event, target, handler: id });
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
    return () => {
      if (handlers.delete(id)) invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload }).then(() => undefined);
  }

  function dispatch(event, payload, ids) {
    for (const id of ids) {
      const h = handlers.get(id);
      if (!h || h.event !== event) continue;
      try {
        h.handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // Window drag regions: elements carrying data-drag-region. A press directly
  // on one (not on a child) that then moves drags the window; a double click
  // toggles maximize. Starting on the first move keeps plain clicks intact.
  const marked = (e) => e.target instanceof Element && e.target.hasAttribute('data-drag-region');
  let armed = null;
  document.addEventListener('mousedown', (e) => {
    armed = null;
    if (e.button !== 0 || e.detail > 1 || !marked(e)) return;
    armed = { x: e.screenX, y: e.screenY };
  }, true);
  document.addEventListener('mousemove', (e) => {
    if (!armed) return;
    if (!(e.buttons & 1)) { armed = null; return; }
    if (Math.abs(e.screenX - armed.x) + Math.abs(e.screenY - armed.y) < 3) return;
    armed = null;
    invoke('plugin:window|start_dragging').catch(() => {});
  }, true);
  document.addEventListener('mouseup', () => { armed = null; }, true);
  document.addEventListener('dblclick', (e) => {
    if (e.button !== 0 || !marked(e)) return;
    invoke('plugin:window|internal_toggle_maximize').catch(() => {});
  }, true);

  Object.defineProperty(window, '__fw', {
    value: Object.freeze({ invoke, listen, emit, _dispatch: dispatch }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace fw::gtk
