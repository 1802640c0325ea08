// Files and the browser through the host: Document Drop file commands, safe external links, and the
// page's file operations (remote documents, saving, folder picking, pasted files).
import { callHostCommand, SidecarUnavailableError, transportLogger } from "./commands";
import { fetchHostBytes, isDesktopHost, type HostBytes } from "./host";
import { clipboard, dialog, fs, http, base64ToBytes } from "./plugins";
import { previewFileSchema, type PreviewFile } from "./documentDrop/documentDropWorkflowSchemas";

export const browserCommandNames = [
  "open_lumenook_drop_folder", "read_document_drop_preview_file", "open_document_drop_file_externally",
  "open_external_url",
] as const;

const failed = (name: string) => `${name} failed`;

export const openLumenookDropFolder = () => callHostCommand<null>(failed, "open_lumenook_drop_folder");
export async function readDocumentDropPreviewFile(logicalDocumentId: string): Promise<PreviewFile> {
  const answer = await callHostCommand(failed, "read_document_drop_preview_file", { query: { logicalDocumentId } });
  return previewFileSchema.parse(answer);
}
/** The staged copy's bytes for the preview: fetched from the host, else through the command. */
export async function readDocumentDropPreviewBytes(logicalDocumentId: string): Promise<HostBytes> {
  const fetched = await fetchHostBytes("document-drop/preview", [["id", logicalDocumentId]]);
  if (fetched) return fetched;
  const answer = await readDocumentDropPreviewFile(logicalDocumentId);
  const bytes = answer.bytes instanceof Uint8Array ? answer.bytes : Uint8Array.from(answer.bytes);
  return { bytes, mimeType: answer.mimeType || "application/octet-stream" };
}
export const openDocumentDropFileExternally = (logicalDocumentId: string) =>
  callHostCommand<null>(failed, "open_document_drop_file_externally", { query: { logicalDocumentId } });
export const openExternalUrl = (url: string) =>
  callHostCommand<null>(() => `open_external_url failed for "${url}"`, "open_external_url", { url });

/** True when the page's platform hint names Windows. */
export function isWindowsPlatform(): boolean {
  const nav = typeof navigator === "undefined" ? undefined : (navigator as Navigator & { userAgentData?: { platform?: string } });
  const hint = nav?.userAgentData?.platform || nav?.platform || nav?.userAgent || "";
  return hint.toLowerCase().includes("win");
}

const MIME_BY_EXTENSION: Record<string, string> = {
  pdf: "application/pdf", png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif",
  webp: "image/webp", heic: "image/heic", heif: "image/heif", tif: "image/tiff", tiff: "image/tiff",
  csv: "text/csv", txt: "text/plain", json: "application/json", zip: "application/zip",
  doc: "application/msword",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xls: "application/vnd.ms-excel",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

export function mimeTypeForName(name: string): string {
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(MIME_BY_EXTENSION, extension) ? MIME_BY_EXTENSION[extension] : "application/octet-stream";
}

/** Folder and paste readers stop here rather than exhaust the page's memory. */
export const READ_LIMITS = { maxEntries: 200_000, maxFileBytes: 30 * 1024 * 1024 };

export interface PickedFile {
  file: File;
  /** The chosen folder's own name, "/" and the path below it; a single file's name alone. */
  relativePath: string;
}

async function guarded<T>(operation: string, failureLine: string, body: () => Promise<T>): Promise<T> {
  if (!isDesktopHost()) throw new SidecarUnavailableError(operation);
  try {
    return await body();
  } catch (error) {
    transportLogger.error(failureLine, error);
    throw error;
  }
}

export function fetchRemoteDocument(url: string): Promise<Uint8Array> {
  return guarded("fetch_remote_document", "fetchRemoteDocument failed", async () => {
    const answer = await http.fetch(url);
    if (answer.status < 200 || answer.status > 299) throw new Error(`Document fetch failed with status ${answer.status}`);
    return base64ToBytes(answer.body);
  });
}

export function saveBlobToDisk(data: Blob | Uint8Array, defaultName: string): Promise<boolean> {
  return guarded("save_blob_to_disk", "saveBlobToDisk failed", async () => {
    const target = await dialog.save({ defaultPath: defaultName, filters: [{ name: "PDF", extensions: ["pdf"] }] });
    if (target === null) return false;
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(await data.arrayBuffer());
    await fs.writeFile(target, bytes);
    return true;
  });
}

function chosenPaths(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export function pickFolderPaths(): Promise<string[]> {
  return guarded("pick_folder_paths", "pickFolderPaths failed", async () =>
    chosenPaths(await dialog.open({ directory: true, multiple: true })),
  );
}

/** A path's last component, either separator. */
export function lastSegment(p: string): string {
  const parts = p.split(/[\\/]+/).filter((part) => part.length > 0);
  return parts.length === 0 ? p : parts[parts.length - 1];
}

function joinPath(folder: string, name: string): string {
  const separator = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return folder.endsWith(separator) ? `${folder}${name}` : `${folder}${separator}${name}`;
}

class FileCollector {
  readonly files: PickedFile[] = [];
  private entries = 0;

  private count(): void {
    this.entries += 1;
    if (this.entries > READ_LIMITS.maxEntries) {
      throw new Error(`More than ${READ_LIMITS.maxEntries.toLocaleString("en-US")} files and folders were chosen`);
    }
  }

  async addFile(filePath: string, relativePath: string): Promise<void> {
    this.count();
    const info = await fs.stat(filePath);
    if (info.size > READ_LIMITS.maxFileBytes) throw new Error(`${relativePath} is larger than 30 MiB`);
    const bytes = await fs.readFile(filePath);
    const name = lastSegment(relativePath);
    this.files.push({ file: new File([bytes as BlobPart], name, { type: mimeTypeForName(name) }), relativePath });
  }

  // Symbolic links are skipped: a link may lead outside the chosen folder or back into it.
  async addFolder(folderPath: string, relativePath: string): Promise<void> {
    this.count();
    for (const entry of await fs.readDir(folderPath)) {
      if (entry.isSymlink) continue;
      const childPath = joinPath(folderPath, entry.name);
      const childRelative = `${relativePath}/${entry.name}`;
      if (entry.isDirectory) await this.addFolder(childPath, childRelative);
      else if (entry.isFile) await this.addFile(childPath, childRelative);
    }
  }
}

export function pickClientFolders(): Promise<PickedFile[]> {
  return guarded("pick_client_folders", "pickClientFolders failed", async () => {
    const collector = new FileCollector();
    for (const folder of chosenPaths(await dialog.open({ directory: true, multiple: true }))) {
      await collector.addFolder(folder, lastSegment(folder));
    }
    return collector.files;
  });
}

function clipboardPath(entry: string): string {
  const stripped = entry.startsWith("file://") ? entry.slice("file://".length) : entry;
  try {
    return decodeURIComponent(stripped);
  } catch {
    return stripped;
  }
}

export function readPastedFiles(): Promise<PickedFile[]> {
  return guarded("read_pasted_files", "readPastedFiles failed", async () => {
    const entries = (await clipboard.hasFiles()) ? await clipboard.readFiles() : [];
    if (entries.length === 0) {
      transportLogger.info("readPastedFiles: no files on clipboard");
      return [];
    }
    const collector = new FileCollector();
    for (const entry of entries) {
      const filePath = clipboardPath(entry);
      const info = await fs.stat(filePath);
      if (info.isDirectory) await collector.addFolder(filePath, lastSegment(filePath));
      else await collector.addFile(filePath, lastSegment(filePath));
    }
    return collector.files;
  });
}
