// The client profile of one tax year, read as sections only: what the pages already know of the
// client (the client list's record, the documents of the review summary, the review notes), grouped
// into titled sections of label and answer. Each section has a stable id ("group.section").
import { useQuery } from "@tanstack/react-query";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import { backendRequest } from "../../desktop/backendRequest";
import { reviewNotesSchema, type ReviewNote } from "../decisions/decisions";
import { clientName, fetchClientById, type ClientListEntry } from "../pages/clientList";

export interface ProfileAnswer {
  label: string;
  answer: string;
  /** A second line under the answer (a document's source, a note's date). */
  detail?: string;
}

export interface ProfileSection {
  id: string;
  title: string;
  answers: ProfileAnswer[];
}

/** A document of the year as the review summary lists it. */
export interface ProfileDocument {
  extractionId: string;
  code: string;
  name: string;
  source?: string | null;
  amount: number;
  withholding: number;
}

export interface ProfileFacts {
  taxYear: number;
  client: ClientListEntry | null;
  documents: ProfileDocument[];
  notes: ReviewNote[];
}

/** US dollars without cents, as the review's amounts are written. */
export const usd = (n: number) =>
  new Intl.NumberFormat("en-US", { style: "currency", currency: "USD", maximumFractionDigits: 0, minimumFractionDigits: 0 }).format(n);

/** The sections in the profile's order; a section with nothing to show is left out. */
export function profileSections(facts: ProfileFacts, t: TFunction, language: string): ProfileSection[] {
  const sections: ProfileSection[] = [];
  const { client } = facts;
  if (client) {
    const missing = client.quikPassMissing ?? [];
    const answers: ProfileAnswer[] = [{ label: t("answers.name"), answer: clientName(client) }];
    if (client.email) answers.push({ label: t("answers.email"), answer: client.email });
    // Readiness is of the record's own year; another year's says nothing of this one.
    const sameYear = client.taxYear == null || client.taxYear === facts.taxYear;
    if (sameYear && (client.quikPassReady !== undefined || missing.length > 0)) {
      answers.push({
        label: t("answers.quikPass"),
        answer: missing.length > 0 ? t("answers.missing", { fields: missing.join(", ") }) : client.quikPassReady ? t("answers.ready") : t("answers.notReady"),
      });
    }
    sections.push({ id: "household.taxpayer", title: t("sections.taxpayer"), answers });
  }
  if (facts.documents.length > 0) {
    sections.push({
      id: "income.documents",
      title: t("sections.documents"),
      answers: facts.documents.map((doc) => ({
        label: `${doc.code} · ${doc.name}`,
        answer: doc.withholding > 0
          ? t("answers.amountWithheld", { amount: usd(doc.amount), withheld: usd(doc.withholding) })
          : usd(doc.amount),
        ...(doc.source ? { detail: doc.source } : {}),
      })),
    });
  }
  if (facts.notes.length > 0) {
    const date = new Intl.DateTimeFormat(language, { dateStyle: "medium" });
    sections.push({
      id: "review.notes",
      title: t("sections.notes"),
      answers: facts.notes.map((note) => {
        const at = new Date(note.updatedAt);
        return { label: note.label, answer: note.text, ...(Number.isNaN(at.getTime()) ? {} : { detail: date.format(at) }) };
      }),
    });
  }
  return sections;
}

/** The review summary's answer as far as the profile reads it. */
interface SummaryDocuments {
  incomeByDocument?: ProfileDocument[];
}

/**
 * The client's profile sections for the year, from the reads the pages already make (shared through
 * the window's query cache with the client page and the review summary).
 */
export function useProfileSections(clientId: string, taxYear: number) {
  const { t, i18n } = useTranslation("clientProfile");
  const known = clientId.length > 0 && taxYear > 0;
  const client = useQuery({
    queryKey: ["clientList", "ids", clientId],
    queryFn: () => fetchClientById(clientId),
    staleTime: 30_000,
    enabled: known,
  });
  const summary = useQuery({
    queryKey: ["clientReviewSummary", clientId, taxYear],
    queryFn: () => fetchReviewSummary<SummaryDocuments>(clientId, taxYear),
    enabled: known,
    retry: false,
  });
  const notes = useQuery({
    queryKey: ["reviewNotes", clientId, taxYear],
    queryFn: async () => reviewNotesSchema.parse(await backendRequest(`api/ext/review/mode/${encodeURIComponent(clientId)}/${taxYear}/notes/`)).notes,
    enabled: known,
    retry: false,
  });
  return profileSections({ taxYear, client: client.data ?? null, documents: summary.data?.incomeByDocument ?? [], notes: notes.data ?? [] }, t, i18n.language);
}

/** The back end's review summary of a return (null when it has none). */
export function fetchReviewSummary<T>(clientId: string, taxYear: number): Promise<T | null> {
  return backendRequest<T | null>(`api/ext/review/mode/summary/${encodeURIComponent(clientId)}/${taxYear}/`);
}
