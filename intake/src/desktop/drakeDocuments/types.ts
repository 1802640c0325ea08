// The Drake cabinet answers the page reads: the scan, its clients, locations and roots.

export interface DrakeLocation {
  path: string;
  cabinet: string; // "working", "archive" or "custom"
  taxYear: number | null;
  fileCount: number;
  fileNames: string[];
}

export interface DrakeClient {
  name: string | null;
  identifier: string | null;
  email?: string | null;
  entityType?: string | null;
  matchKey: string;
  portalOnly: boolean;
  temporaryIdentifier: boolean;
  ssnSource: "current_index" | "prior_index" | "missing" | string;
  collision: boolean;
  locations: DrakeLocation[];
}

export interface DrakeRoot {
  path: string;
  kind: string; // "working", "archive", "custom"
  source: string; // "discovered" or "manual"
  status: "found" | "empty" | "unreadable" | "missing" | string;
  reason: string | null;
}

export interface DrakeScan {
  clients: DrakeClient[];
  scannedRoots: DrakeRoot[];
  errors: { path: string; reason: string }[];
  truncated: boolean;
}

/** What a cached index keeps of a client: no paths, no file names. */
export interface CachedDrakeClient extends Omit<DrakeClient, "locations"> {
  locations: { cabinet: string; taxYear: number | null; fileCount: number }[];
}

export interface CachedDrakeIndex {
  clients: CachedDrakeClient[];
  takenAt: string;
  taxYear: number;
  roots: string[];
  businessId: string;
}

export const inScopeLocations = <L extends { taxYear: number | null }>(locations: L[], years: number[]) =>
  locations.filter((l) => l.taxYear !== null && years.includes(l.taxYear));

export const inScopeFileCount = (client: { locations: { taxYear: number | null; fileCount: number }[] }, years: number[]) =>
  inScopeLocations(client.locations, years).reduce((sum, l) => sum + l.fileCount, 0);
