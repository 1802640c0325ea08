// The desktop framework's plugin calls the pages make directly ("plugin:<name>|<command>"), each
// limited per window by the host's permission table. Answers are plain JSON; file bytes travel as
// standard Base64 text.
import { invoke, listen, type Unlisten } from "./host";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
  size: number;
}

export interface HttpAnswer {
  status: number;
  headers: [string, string][];
  body: string; // Base64
}

export interface UpdateInfo {
  rid: number;
  version: string;
  currentVersion: string;
  notes: string;
  pubDate?: string | null;
}

export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

export const dialog = {
  open: (options: { directory?: boolean; multiple?: boolean; title?: string }) =>
    invoke("plugin:dialog|open", options) as Promise<string | string[] | null>,
  save: (options: { defaultPath?: string; filters?: { name: string; extensions: string[] }[] }) =>
    invoke("plugin:dialog|save", options) as Promise<string | null>,
};

export const fs = {
  readDir: (path: string) => invoke("plugin:fs|read_dir", { path }) as Promise<DirEntry[]>,
  readFile: async (path: string) => base64ToBytes((await invoke("plugin:fs|read_file", { path })) as string),
  writeFile: (path: string, bytes: Uint8Array) => invoke("plugin:fs|write_file", { path, data: bytesToBase64(bytes) }),
  stat: (path: string) => invoke("plugin:fs|stat", { path }) as Promise<FileInfo>,
  mkdir: (path: string, recursive = false) => invoke("plugin:fs|mkdir", { path, recursive }),
};

export const path = {
  homeDir: () => invoke("plugin:path|resolve_directory", { directory: "home" }) as Promise<string>,
  join: (...paths: string[]) => invoke("plugin:path|join", { paths }) as Promise<string>,
  basename: (p: string) => invoke("plugin:path|basename", { path: p }) as Promise<string>,
};

export const clipboard = {
  hasFiles: () => invoke("plugin:clipboard|has_files") as Promise<boolean>,
  readFiles: () => invoke("plugin:clipboard|read_files") as Promise<string[]>,
};

export const http = {
  fetch: (url: string, init: { method?: string; headers?: [string, string][]; body?: string } = {}) =>
    invoke("plugin:http|fetch", { url, method: init.method ?? "GET", headers: init.headers ?? [], body: init.body ?? null }) as Promise<HttpAnswer>,
};

export const notification = {
  notify: (title: string, body: string) => invoke("plugin:notification|notify", { title, body }),
  isPermissionGranted: () => invoke("plugin:notification|is_permission_granted") as Promise<boolean | null>,
  requestPermission: () => invoke("plugin:notification|request_permission") as Promise<string>,
};

export const currentWindow = {
  startDragging: () => invoke("plugin:window|start_dragging"),
  startResizeDragging: (direction: string) => invoke("plugin:window|start_resize_dragging", { direction }),
};

export const processPlugin = {
  restart: () => invoke("plugin:process|restart"),
};

export const updater = {
  check: () => invoke("plugin:updater|check") as Promise<UpdateInfo | null>,
  /** Downloads, verifies and installs; progress arrives as events to this window while it runs. */
  async downloadAndInstall(rid: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
    const unlisten: Unlisten = await listen(`updater://download/${rid}`, (payload) => onEvent(payload as UpdateDownloadEvent));
    try {
      await invoke("plugin:updater|download_and_install", { rid });
    } finally {
      unlisten();
    }
  },
};
