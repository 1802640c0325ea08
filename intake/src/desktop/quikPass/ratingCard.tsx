// The rating card of a finished run: one to five stars and an optional comment, sent to the back end
// for the run's client and tax year.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { backendRequest } from "../backendRequest";
import { listen } from "../host";
import { log } from "./controller";

export interface RatingRequest {
  clientId: string;
  taxYear: number;
  score: number;
  description?: string;
}

export const ratingRequest = (clientId: string, taxYear: number, score: number, comment: string): RatingRequest => {
  const description = comment.trim();
  return { clientId, taxYear, score, ...(description.length > 0 ? { description } : {}) };
};

/** The host's request to open the sheet (after Done in the overlay); the payload is a rating or null. */
export function onReviewOpenRequested(handler: (rating: number | null) => void) {
  return listen("quikpass:review-open", (payload) => handler(typeof payload === "number" && payload >= 1 && payload <= 5 ? payload : null));
}

/** The rating the pictures and texts follow: the chosen stars, or 0 while none is chosen. */
const ratingStep = (rating: number) => (rating >= 1 && rating <= 5 ? rating : 0);

/**
 * The assistant's face for a rating: glad for 4 and 5 (shown large), calm for 3 and for no rating,
 * sorry for 1 and 2; the smaller faces breathe. Drawn, so it shows without any emoji font.
 */
export function RatingMood({ rating }: { rating: number }) {
  const n = ratingStep(rating);
  const mood = n >= 4 ? "glad" : n === 3 || n === 0 ? "calm" : "sorry";
  const size = mood === "glad" ? 44 : 30;
  const picture = useRef<SVGSVGElement>(null);
  useEffect(() => {
    const element = picture.current;
    if (mood === "glad" || !element || typeof element.animate !== "function") return;
    if (window.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return;
    const breath = element.animate([{ transform: "scale(1)" }, { transform: "scale(1.07)" }, { transform: "scale(1)" }],
      { duration: 2600, iterations: Infinity, easing: "ease-in-out" });
    return () => breath.cancel();
  }, [mood]);
  const mouth = mood === "glad" ? "M12 21 Q20 29 28 21" : mood === "calm" ? "M13 23 Q20 26 27 23" : "M13 26 Q20 20 27 26";
  return (
    <svg aria-hidden data-rating-mood={mood} width={size} height={size} viewBox="0 0 40 40" ref={picture}
      style={{ flex: "none", display: "block" }}>
      <circle cx="20" cy="20" r="18" fill="var(--lk-brand-soft)" stroke="var(--lk-link)" strokeWidth="2" />
      <circle cx="14" cy="16" r="2" fill="var(--lk-link)" />
      <circle cx="26" cy="16" r="2" fill="var(--lk-link)" />
      <path d={mouth} fill="none" stroke="var(--lk-link)" strokeWidth="2.4" strokeLinecap="round" />
    </svg>
  );
}

function Stars({ rating, hover, size, onHover, onChoose }: {
  rating: number; hover: number; size: number; onHover(n: number): void; onChoose(n: number): void;
}) {
  const { t } = useTranslation("desktopQuikPass");
  const shown = hover || rating;
  return (
    <span role="group" style={{ display: "inline-flex", gap: 2 }} onMouseLeave={() => onHover(0)}>
      {[1, 2, 3, 4, 5].map((n) => (
        <button key={n} type="button" aria-label={t("review.starLabel", { count: n })} aria-pressed={n === rating}
          onMouseEnter={() => onHover(n)} onFocus={() => onHover(n)} onBlur={() => onHover(0)} onClick={() => onChoose(n)}
          style={{ fontSize: size, lineHeight: 1, background: "none", border: 0, padding: 0, color: n <= shown ? "var(--lk-star)" : "var(--lk-border-strong)" }}>★</button>
      ))}
    </span>
  );
}

/** One card's state and its steps, shared by the card and a mood picture shown apart from it. */
export function useRatingCard(clientId: string, taxYear: number) {
  const { t } = useTranslation("desktopQuikPass");
  const [rating, setRating] = useState(0);
  const [hover, setHover] = useState(0);
  const [comment, setComment] = useState("");
  const [open, setOpen] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const [pending, setPending] = useState(false);
  const [succeeded, setSucceeded] = useState(false);
  return {
    rating, hover, comment, open, dismissed, pending, succeeded, setHover,
    /** The host's request: with a rating, that rating in the open sheet; without one, the sheet fresh. */
    openFromHost(chosen: number | null) {
      if (chosen !== null) setRating(chosen);
      else {
        setRating(0);
        setHover(0);
        setComment("");
        setDismissed(false);
      }
      setSucceeded(false);
      setOpen(true);
    },
    /** A star of the prompt: that rating, in the opened sheet. */
    choose(n: number) {
      setRating(n);
      setSucceeded(false);
      setOpen(true);
    },
    /** A star of the sheet: only the rating changes. */
    rate(n: number) {
      setRating(n);
      setSucceeded(false);
    },
    editComment(text: string) {
      setComment(text);
      setSucceeded(false);
    },
    hide() {
      setDismissed(true);
      setOpen(false);
    },
    reopen: () => setOpen(true),
    close: () => setOpen(false),
    async submit() {
      if (rating < 1 || pending) return;
      setPending(true);
      try {
        await backendRequest("api/ext/quikpass/rating/", { method: "POST", json: ratingRequest(clientId, taxYear, rating, comment) });
        log.info("QuikPass review submitted");
        setOpen(false);
        setDismissed(true);
        setComment("");
        setSucceeded(true);
        toast.success(t("review.thanks"));
      } catch (error) {
        log.warn("QuikPass review submit failed", error);
      } finally {
        setPending(false);
      }
    },
  };
}

export type RatingCardState = ReturnType<typeof useRatingCard>;

/**
 * The card's prompt, pill and sheet. The banner's sheet floats above the card with its own picture;
 * the flat form lays the sheet out in place, full width, and leaves the picture to `RatingMood`.
 */
export function RatingWidget({ card, flat = false }: { card: RatingCardState; flat?: boolean }) {
  const { t } = useTranslation("desktopQuikPass");
  const n = ratingStep(card.rating);
  const sheetStyle: React.CSSProperties = flat
    ? { width: "100%", boxSizing: "border-box", border: "1px solid var(--lk-border)", borderRadius: 12, padding: 12, display: "grid", gap: 8 }
    : { position: "absolute", bottom: "100%", right: 0, width: 340, background: "var(--lk-surface)", border: "1px solid var(--lk-border)",
      borderRadius: 12, padding: 12, boxShadow: "var(--lk-shadow-lg)", display: "grid", gap: 8 };
  return (
    <span data-rating-card data-flat={flat || undefined} data-succeeded={card.succeeded}
      style={{ position: "relative", display: flat ? "flex" : "inline-flex", flex: flat ? 1 : undefined, minWidth: 0, alignItems: "center", gap: 6 }}>
      {!card.open && !card.dismissed && (
        <span data-rating-prompt style={{ display: "inline-flex", alignItems: "center", gap: 6, flexWrap: "wrap", borderRadius: 999, padding: "2px 8px", boxShadow: "0 0 8px color-mix(in srgb, var(--lk-star) 40%, transparent)" }}>
          {t("review.rateThisRun")}
          <Stars rating={card.rating} hover={card.hover} size={20} onHover={card.setHover} onChoose={card.choose} />
          <button type="button" aria-label={t("review.hide")} onClick={card.hide}>×</button>
        </span>
      )}
      {!card.open && card.dismissed && <button type="button" data-rating-pill onClick={card.reopen}>★ {t("review.reviewLabel")}</button>}
      {card.open && (
        <div role={flat ? "group" : "dialog"} aria-label={t(`review.headline.${n}`)} data-rating-sheet style={sheetStyle}>
          <div style={{ display: "flex", justifyContent: "space-between", alignItems: "start", gap: 8 }}>
            {flat ? <strong data-headline>{t(`review.headline.${n}`)}</strong> : <RatingMood rating={card.rating} />}
            <button type="button" aria-label={t("review.close")} onClick={card.close}>×</button>
          </div>
          {!flat && <strong data-headline>{t(`review.headline.${n}`)}</strong>}
          <span>{t(`review.sub.${n}`)}</span>
          <Stars rating={card.rating} hover={card.hover} size={22} onHover={card.setHover} onChoose={card.rate} />
          {card.rating > 0 && (
            <>
              <textarea value={card.comment} placeholder={t("review.commentPlaceholder")} onChange={(e) => card.editComment(e.target.value)}
                style={{ width: "100%", boxSizing: "border-box", font: "inherit" }} />
              <button type="button" disabled={card.pending} style={{ width: "100%" }} onClick={() => void card.submit()}>
                {card.pending ? t("review.submitting") : t("review.submit")}</button>
            </>
          )}
        </div>
      )}
    </span>
  );
}

/** The banner's card: it also opens when the host asks (after Done in the run overlay). */
export function RatingCard({ clientId, taxYear }: { clientId: string; taxYear: number }) {
  const card = useRatingCard(clientId, taxYear);
  const openFromHost = useRef(card.openFromHost);
  openFromHost.current = card.openFromHost;
  useEffect(() => {
    let stop: (() => void) | undefined;
    let disposed = false;
    void onReviewOpenRequested((chosen) => openFromHost.current(chosen)).then((s) => (disposed ? s() : (stop = s)));
    return () => {
      disposed = true;
      stop?.();
    };
  }, []);
  return <RatingWidget card={card} />;
}
