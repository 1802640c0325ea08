// Slot `sidecarLogViewer`: the support window that tails the four log files live, one tab each.
import { useCallback, useEffect, useRef, useState } from "react";
import { Logger } from "../desktop/logger";
import { getSidecarLogPaths, readSidecarLogSince, type LogSource } from "../desktop/logCommands";

const log = new Logger("desktopSidecarLogs");

export const POLL_INTERVAL_MS = 500;
export const VIEWER_READ_BYTES = 65_536;
export const MAX_DISPLAYED_CHARS = 500_000;
const BOTTOM_SLACK_PX = 24;

const TABS: { source: LogSource; label: string }[] = [
  { source: "frontend", label: "Frontend" },
  { source: "host", label: "Qt Host" },
  { source: "sidecar", label: "Sidecar Log" },
  { source: "process", label: "Process Output" },
];

interface TabState {
  path: string;
  text: string;
  exists: boolean;
  rotated: boolean;
  truncated: boolean;
  error: string | null;
}

const EMPTY: TabState = { path: "", text: "", exists: true, rotated: false, truncated: false, error: null };

function lastChars(text: string): string {
  return text.length > MAX_DISPLAYED_CHARS ? text.slice(text.length - MAX_DISPLAYED_CHARS) : text;
}

export default function SidecarLogViewer() {
  const [source, setSource] = useState<LogSource>("sidecar");
  const [paused, setPaused] = useState(false);
  const [tab, setTab] = useState<TabState>(EMPTY);
  // Read state the timer uses between renders; reset with the tab.
  const cursor = useRef<number | null>(null);
  const dropNext = useRef(false);
  const inFlight = useRef(false);
  const autoScroll = useRef(true);
  const generation = useRef(0);
  const area = useRef<HTMLPreElement>(null);

  useEffect(() => {
    generation.current += 1;
    cursor.current = null;
    dropNext.current = false;
    autoScroll.current = true;
    setTab(EMPTY);
    if (source !== "sidecar" && source !== "process") return;
    const mine = generation.current;
    getSidecarLogPaths()
      .then((paths) => {
        const path = source === "sidecar" ? paths.sidecarLogPath : paths.processLogPath;
        if (generation.current === mine) setTab((t) => (t.path === "" ? { ...t, path: path ?? "" } : t));
      })
      .catch((error: unknown) => log.error("Failed to load log paths", error));
  }, [source]);

  const poll = useCallback(async () => {
    // A read slower than the interval: the next tick waits instead of reading the same bytes twice.
    if (inFlight.current) return;
    inFlight.current = true;
    const mine = generation.current;
    try {
      const chunk = await readSidecarLogSince(source, cursor.current, VIEWER_READ_BYTES);
      if (generation.current !== mine) return;
      cursor.current = chunk.cursor;
      const base = { path: chunk.path, exists: chunk.exists, rotated: chunk.rotated, truncated: chunk.truncated, error: null };
      if (chunk.rotated) {
        autoScroll.current = true;
        dropNext.current = false;
        setTab({ ...base, text: lastChars(chunk.text) });
      } else if (dropNext.current) {
        dropNext.current = false;
        setTab((t) => ({ ...t, ...base }));
      } else {
        setTab((t) => ({ ...t, ...base, text: lastChars(t.text + chunk.text) }));
      }
    } catch (error) {
      if (generation.current !== mine) return;
      const message = typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string"
        ? (error as { message: string }).message
        : "";
      setTab((t) => ({ ...t, error: message || "Failed to read sidecar logs" }));
      log.error("Log poll failed", error);
    } finally {
      inFlight.current = false;
    }
  }, [source]);

  useEffect(() => {
    if (paused) return;
    void poll();
    const timer = setInterval(() => void poll(), POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [paused, poll]);

  useEffect(() => {
    if (autoScroll.current && area.current) area.current.scrollTop = area.current.scrollHeight;
  }, [tab.text]);

  const clear = () => {
    dropNext.current = true;
    autoScroll.current = true;
    setTab((t) => ({ ...t, text: "", rotated: false, truncated: false, error: null }));
  };

  let status = paused ? "Paused" : "Live";
  if (!tab.exists) status += " · waiting for log file";
  if (tab.rotated) status += " · log rotated";
  if (tab.truncated) status += " · chunk truncated";

  const placeholder = tab.exists
    ? ""
    : source === "process"
      ? "Process output is only captured for packaged sidecar spawns. Use Sidecar Log in dev."
      : "Waiting for log output...";

  return (
    <div data-slot="sidecarLogViewer" style={{ display: "flex", flexDirection: "column", height: "100vh", font: "var(--lk-text-md) var(--lk-font)" }}>
      <header style={{ padding: "10px 12px", borderBottom: "1px solid var(--lk-border)" }}>
        <h1 style={{ margin: 0, fontSize: 16 }}>Sidecar Logs</h1>
        <p style={{ margin: "4px 0 8px", fontSize: 12, color: "var(--lk-muted)" }}>
          Dev/support viewer — may contain client or tax data. Development builds write their logs into a folder of
          the source tree; packaged builds under the per-user application data folder.
        </p>
        <div role="tablist" style={{ display: "flex", gap: 6 }}>
          {TABS.map((t) => (
            <button key={t.source} type="button" role="tab" aria-selected={t.source === source} data-source={t.source}
              onClick={() => setSource(t.source)}>
              {t.label}
            </button>
          ))}
        </div>
        <div data-log-path style={{ marginTop: 6, fontFamily: "var(--lk-mono)", fontSize: 11, overflow: "hidden",
          textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{tab.path}</div>
        <div style={{ display: "flex", alignItems: "center", gap: 6, marginTop: 6 }}>
          <button type="button" onClick={() => setPaused((p) => !p)}>{paused ? "Resume" : "Pause"}</button>
          <button type="button" onClick={clear}>Clear</button>
          <button type="button" onClick={() => void navigator.clipboard?.writeText(tab.text)}>Copy</button>
          <span data-log-status style={{ marginLeft: 8, fontSize: 12 }}>{status}</span>
        </div>
      </header>
      {tab.error && <div role="alert" style={{ background: "var(--lk-red-soft)", color: "var(--lk-red)", padding: "4px 12px" }}>{tab.error}</div>}
      <pre ref={area} data-log-text
        onScroll={(e) => {
          const el = e.currentTarget;
          autoScroll.current = el.scrollHeight - el.scrollTop - el.clientHeight <= BOTTOM_SLACK_PX;
        }}
        style={{ flex: 1, margin: 0, padding: 12, overflow: "auto", fontFamily: "var(--lk-mono)", fontSize: 12,
          whiteSpace: "pre-wrap", wordBreak: "break-word" }}>
        {tab.text || placeholder}
      </pre>
    </div>
  );
}
