// The web application's client list read ("api/ext/client-list/"), shared by the client pages and
// the desktop parts that check a client's readiness.
import { useQuery } from "@tanstack/react-query";
import { z } from "zod";
import { backendRequest } from "../../desktop/backendRequest";

export const clientListEntrySchema = z.object({
  id: z.union([z.string(), z.number()]).transform(String),
  firstName: z.string().nullish(),
  lastName: z.string().nullish(),
  displayName: z.string().nullish(),
  email: z.string().nullish(),
  taxYear: z.number().int().nullish(),
  quikPassReady: z.boolean().optional(),
  quikPassMissing: z.array(z.string()).optional(),
  quikPassBlockers: z.array(z.object({ fieldKey: z.string().optional() }).passthrough()).optional(),
});
export type ClientListEntry = z.infer<typeof clientListEntrySchema>;

export const clientListAnswerSchema = z.object({
  clients: z.array(clientListEntrySchema),
  pagination: z.object({ hasNext: z.boolean(), currentPage: z.number().int() }),
});
export type ClientListAnswer = z.infer<typeof clientListAnswerSchema>;

export interface ClientListQuery {
  search?: string;
  clientIds?: string[];
  taxYear?: number;
  page?: number;
  limit?: number;
}

export async function fetchClientList(query: ClientListQuery): Promise<ClientListAnswer> {
  const answer = await backendRequest("api/ext/client-list/", {
    query: {
      search: query.search?.trim() || undefined,
      client_ids: query.clientIds && query.clientIds.length > 0 ? [...query.clientIds].sort().join(",") : undefined,
      tax_year: query.taxYear,
      page: query.page ?? 1,
      limit: query.limit ?? 25,
    },
  });
  return clientListAnswerSchema.parse(answer);
}

/** One client's record, or null when the list has none under that id. */
export async function fetchClientById(clientId: string): Promise<ClientListEntry | null> {
  return (await fetchClientList({ clientIds: [clientId], page: 1, limit: 1 })).clients[0] ?? null;
}

export function clientName(client: ClientListEntry): string {
  return client.displayName || [client.firstName, client.lastName].filter(Boolean).join(" ") || client.id;
}

/** One client by id from the client list read, shared in the window's cache; null when unknown. */
export function useClient(clientId: string | null) {
  return useQuery({
    queryKey: ["clientList", "ids", clientId],
    queryFn: async () => (await fetchClientList({ clientIds: [clientId!], page: 1, limit: 1 })).clients[0] ?? null,
    enabled: clientId !== null,
    staleTime: 30_000,
  });
}
