// Drake's document cabinet on disk, read and extended through the host.
import { commandFamily } from "./commands";

const family = commandFamily(
  [
    "resolve_drake_cabinet_roots", "scan_drake_documents_clients", "create_drake_documents_clients",
    "ensure_drake_documents_archive_folders", "read_drake_documents_files", "read_drake_documents_file",
    "desktop_drake_documents_client_ssn", "desktop_drake_capture_return_1040",
  ],
  (name) => `${name} failed`,
);
export const drakeDocumentsCommandNames = family.names;

export interface CabinetArgs {
  taxYear: number;
  manualRoots?: string[] | null;
}

export const resolveDrakeCabinetRoots = <T = unknown>(args: CabinetArgs) =>
  family.call<T>("resolve_drake_cabinet_roots", { ...args });
export const scanDrakeDocumentsClients = <T = unknown>(args: CabinetArgs) =>
  family.call<T>("scan_drake_documents_clients", { ...args });
export const createDrakeDocumentsClients = <T = unknown>(args: CabinetArgs & { clients: unknown[] }) =>
  family.call<T>("create_drake_documents_clients", { ...args });
export const ensureDrakeDocumentsArchiveFolders = <T = unknown>(
  args: CabinetArgs & { archiveRoot: string | null; clients: unknown[] },
) => family.call<T>("ensure_drake_documents_archive_folders", { ...args });
export const readDrakeDocumentsFiles = <T = unknown>(args: CabinetArgs & { paths: string[] }) =>
  family.call<T>("read_drake_documents_files", { ...args });
export const readDrakeDocumentsFile = <T = unknown>(args: CabinetArgs & { path: string; relativePath: string }) =>
  family.call<T>("read_drake_documents_file", { ...args });
export const drakeDocumentsClientSsn = (matchKey: string) =>
  family.call<string | null>("desktop_drake_documents_client_ssn", { matchKey });
export const drakeCaptureReturn1040 = <T = unknown>(request: Record<string, unknown>) =>
  family.call<T>("desktop_drake_capture_return_1040", request);
