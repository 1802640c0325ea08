// Runs the log telemetry while the flag "LOG_TELEMETRY" is on, the user is signed in and is not a
// client; each activation starts anew and ends with its timers.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { fetchUserFlags } from "../app/pages/featureFlags";
import { useSession } from "../app/session";
import { getDeviceInfo } from "./deviceCommands";
import { isDesktopHost } from "./host";
import { Logger, setLogErrorHook } from "./logger";
import { LogTelemetry } from "./logTelemetry";

const log = new Logger("desktopTransport");

// Remembered for the page's lifetime.
let deviceId: Promise<string | null> | undefined;
function resolveDesktopTelemetryIdentity(): Promise<string | null> {
  deviceId ??= getDeviceInfo().then(
    (info) => info.deviceId,
    (error: unknown) => {
      log.warn("telemetry identity resolve failed", error);
      return null;
    },
  );
  return deviceId;
}

export function useLogTelemetry(): void {
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const flags = useQuery({ queryKey: ["userFlags"], queryFn: fetchUserFlags, enabled: user !== null });
  const active = user !== null && user.userType !== "client" && flags.data?.LOG_TELEMETRY === true;
  useEffect(() => {
    if (!active) return;
    let telemetry: LogTelemetry | undefined;
    let ended = false;
    const onHidden = () => {
      if (document.visibilityState === "hidden") void telemetry?.flush();
    };
    void resolveDesktopTelemetryIdentity().then((id) => {
      if (ended) return;
      telemetry = new LogTelemetry({ deviceId: id, platform: isDesktopHost() ? "desktop" : "web" });
      setLogErrorHook(() => telemetry?.noteErrorLine());
      document.addEventListener("visibilitychange", onHidden);
    });
    return () => {
      ended = true;
      telemetry?.stop();
      setLogErrorHook(undefined);
      document.removeEventListener("visibilitychange", onHidden);
    };
  }, [active, user?.userType]);
}
