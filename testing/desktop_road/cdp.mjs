// The host's pages over the DevTools protocol, as a person meets them: the host's web engine serves it
// on a loopback port (QTWEBENGINE_REMOTE_DEBUGGING), one target per window. Clicks are mouse presses at
// the middle of what is clicked, typing is text inserted where the focus is, and nothing is clicked that
// is hidden, disabled or covered. The engine is too old for a browser automation library's own
// connection (it manages no browser contexts), so this speaks the protocol itself.
//
//   const window = await openWindow(port, "main", { timeoutMs: 20_000 });
//   await window.click({ css: "button", text: "Run Quik-Pass" });
//   await window.waitFor("the completion card", () => document.querySelector("[data-card=main]") !== null);
//   await writeFile("step.png", await window.screenshot());
//   window.close();
//
// Needs the WebSocket client Node has built in (node --experimental-websocket on Node 20).

const POLL_MS = 100;
// A page that does not answer a call at all (a window torn down under it) fails the call, not the wait.
const CALL_MS = 30_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The page targets the engine lists: `{ id, url, title, webSocketDebuggerUrl }`. */
export async function listPages(port) {
  const answer = await fetch(`http://127.0.0.1:${port}/json/list`);
  if (!answer.ok) throw new Error(`the web engine's target list answered ${answer.status}`);
  return (await answer.json()).filter((target) => target.type === "page" && target.webSocketDebuggerUrl);
}

/** One page's protocol connection. */
export class PageSession {
  static async connect(url) {
    if (typeof WebSocket !== "function") throw new Error("this Node has no WebSocket client: run it with --experimental-websocket");
    const socket = new WebSocket(url);
    await new Promise((resolve, reject) => {
      socket.addEventListener("open", resolve, { once: true });
      socket.addEventListener("error", () => reject(new Error(`cannot connect to ${url}`)), { once: true });
    });
    return new PageSession(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.nextId = 0;
    this.pending = new Map();
    socket.addEventListener("message", (event) => {
      const message = JSON.parse(event.data);
      const waiting = message.id !== undefined ? this.pending.get(message.id) : undefined;
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
    });
    socket.addEventListener("close", () => {
      for (const waiting of this.pending.values()) waiting.reject(new Error(`${waiting.method}: the page's connection closed`));
      this.pending.clear();
    });
  }

  send(method, params = {}) {
    return new Promise((resolve, reject) => {
      if (this.socket.readyState !== WebSocket.OPEN) return reject(new Error(`${method}: the page's connection is closed`));
      const id = ++this.nextId;
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: the page did not answer within ${CALL_MS / 1000} s`));
      }, CALL_MS);
      const settle = (then) => (value) => {
        clearTimeout(timer);
        then(value);
      };
      this.pending.set(id, { method, resolve: settle(resolve), reject: settle(reject) });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  /** The value of `fn(...args)` run in the page (a function's source and JSON arguments). */
  async evaluate(fn, ...args) {
    const expression = `(${fn.toString()})(...${JSON.stringify(args)})`;
    const answer = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (answer.exceptionDetails) {
      const text = answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text;
      throw new Error(`in the page: ${text}`);
    }
    return answer.result.value;
  }

  close() {
    this.socket.close();
  }
}

/** What the page shows as text, for a failure's message. */
function shownText() {
  return (document.body?.innerText ?? "").replace(/\s+/g, " ").trim().slice(0, 600);
}

/**
 * In the page: the element `target` names ({ css, text?, exact? }), scrolled into view, and the point a
 * person would click; or why it cannot be clicked yet.
 */
function locate(target) {
  const matches = (element) => {
    if (target.text === undefined) return true;
    const text = (element.innerText ?? element.textContent ?? "").replace(/\s+/g, " ").trim();
    const label = element.getAttribute("aria-label") ?? "";
    return target.exact === false ? text.includes(target.text) || label.includes(target.text) : text === target.text || label === target.text;
  };
  const found = [...document.querySelectorAll(target.css)].filter(matches);
  const visible = found.filter((element) => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    return box.width > 0 && box.height > 0 && style.visibility !== "hidden" && style.display !== "none";
  });
  if (visible.length === 0) return { why: found.length === 0 ? "not there" : "not visible" };
  if (visible.length > 1) return { why: `${visible.length} such elements` };
  const element = visible[0];
  if (element.disabled || element.getAttribute("aria-disabled") === "true") return { why: "disabled" };
  element.scrollIntoView({ block: "center", inline: "center" });
  const box = element.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const hit = document.elementFromPoint(x, y);
  if (hit === null || !(hit === element || element.contains(hit) || hit.contains(element))) return { why: "covered by another element" };
  return { x, y };
}

/** A window of the host: its label and its page. */
export class HostWindow {
  constructor(label, session) {
    this.label = label;
    this.session = session;
  }

  evaluate(fn, ...args) {
    return this.session.evaluate(fn, ...args);
  }

  text() {
    return this.session.evaluate(shownText);
  }

  /**
   * Polls `probe(...args)` in the page until `until` holds for its value (by default: until it is
   * truthy); returns that value.
   */
  async waitFor(what, probe, { timeoutMs = 20_000, args = [], until = Boolean } = {}) {
    const deadline = Date.now() + timeoutMs;
    let lastError;
    for (;;) {
      try {
        const value = await this.session.evaluate(probe, ...args);
        if (until(value)) return value;
      } catch (error) {
        lastError = error; // a page between two documents answers nothing for a moment
      }
      if (Date.now() >= deadline) {
        const shown = await this.text().catch(() => "(the page does not answer)");
        throw new Error(`${this.label}: ${what} did not happen within ${timeoutMs / 1000} s` +
          `${lastError ? ` (${lastError.message})` : ""}; the window shows: ${shown}`);
      }
      await sleep(POLL_MS);
    }
  }

  /** Presses and releases the left button on `target` once it can be clicked. */
  async click(target, { timeoutMs = 20_000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    let place;
    for (;;) {
      place = await this.session.evaluate(locate, target).catch((error) => ({ why: error.message }));
      if (place.why === undefined) break;
      if (Date.now() >= deadline) {
        const shown = await this.text().catch(() => "(the page does not answer)");
        throw new Error(`${this.label}: cannot click ${describe(target)}: ${place.why}; the window shows: ${shown}`);
      }
      await sleep(POLL_MS);
    }
    const { x, y } = place;
    await this.session.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y, button: "none" });
    await this.session.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button: "left", buttons: 1, clickCount: 1 });
    await this.session.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button: "left", buttons: 0, clickCount: 1 });
  }

  /** Clicks `target` (a text field) and types `text` into it. */
  async type(target, text, options) {
    await this.click(target, options);
    await this.session.send("Input.insertText", { text });
  }

  /** Presses and releases one key where the focus is (`key` as DOM names it, with its key code). */
  async press(key, keyCode) {
    const event = { key, code: key, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
    await this.session.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...event });
    await this.session.send("Input.dispatchKeyEvent", { type: "keyUp", ...event });
  }

  /** The window's page as PNG bytes. */
  async screenshot() {
    const { data } = await this.session.send("Page.captureScreenshot", { format: "png" });
    return Buffer.from(data, "base64");
  }

  close() {
    this.session.close();
  }
}

function describe(target) {
  return target.text === undefined ? `"${target.css}"` : `"${target.css}" with the text "${target.text}"`;
}

/** The window of `label`, once its page is loaded. */
export async function openWindow(port, label, { timeoutMs = 20_000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const target of await listPages(port).catch(() => [])) {
      let session;
      try {
        session = await PageSession.connect(target.webSocketDebuggerUrl);
        const found = await session.evaluate(() => document.readyState === "complete" && window.__LUMENOOK_DESKTOP__?.windowLabel);
        if (found === label) return new HostWindow(label, session);
      } catch {
        // a target that went or is between two documents
      }
      session?.close();
    }
    if (Date.now() >= deadline) throw new Error(`no window "${label}" appeared within ${timeoutMs / 1000} s`);
    await sleep(POLL_MS * 2);
  }
}

/** Width and height of PNG bytes, read from the image header. */
export function pngSize(bytes) {
  const signature = "89504e470d0a1a0a";
  if (bytes.length < 24 || bytes.subarray(0, 8).toString("hex") !== signature) throw new Error("not a PNG");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}
