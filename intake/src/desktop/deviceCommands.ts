// This device's identity and its registration at the back end.
import { commandFamily } from "./commands";

const family = commandFamily(["register_device", "get_device_info"], (name) => `Device command "${name}" failed`);
export const deviceCommandNames = family.names;

export interface DeviceInfo {
  deviceId: string;
  appVersion: string;
  schemaVersion: string;
  sidecarProtocolVersion: string;
  supportedPlatforms: string[];
  os: string;
  osVersion: string;
  computerName: string | null;
  isRegistered: boolean;
}

export const registerDevice = () => family.call<unknown>("register_device");
export const getDeviceInfo = () => family.call<DeviceInfo>("get_device_info");
