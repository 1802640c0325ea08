// The rating card of a finished run: one to five stars and an optional comment, sent to the back end
// for the run's client and tax year.
import { useEffect, useState } from "react";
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

const MOOD = (n: number) => (n >= 4 ? "😄" : n === 3 || n === 0 ? "🙂" : "😕");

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
          style={{ fontSize: size, lineHeight: 1, background: "none", border: 0, padding: 0, color: n <= shown ? "#f59e0b" : "#d1d5db" }}>★</button>
      ))}
    </span>
  );
}

export function RatingCard({ clientId, taxYear }: { clientId: string; taxYear: number }) {
  const { t } = useTranslation("desktopQuikPass");
  const [rating, setRating] = useState(0);
  const [hover, setHover] = useState(0);
  const [comment, setComment] = useState("");
  const [open, setOpen] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const [pending, setPending] = useState(false);
  const [succeeded, setSucceeded] = useState(false);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let disposed = false;
    void onReviewOpenRequested((chosen) => {
      if (chosen !== null) setRating(chosen);
      else {
        setRating(0);
        setHover(0);
        setComment("");
        setDismissed(false);
      }
      setSucceeded(false);
      setOpen(true);
    }).then((s) => (disposed ? s() : (stop = s)));
    return () => {
      disposed = true;
      stop?.();
    };
  }, []);

  const choose = (n: number) => {
    setRating(n);
    setSucceeded(false);
    setOpen(true);
  };
  const submit = async () => {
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
  };
  const n = rating >= 1 && rating <= 5 ? rating : 0;
  return (
    <span data-rating-card data-succeeded={succeeded} style={{ position: "relative", display: "inline-flex", alignItems: "center", gap: 6 }}>
      {!open && !dismissed && (
        <span data-rating-prompt style={{ display: "inline-flex", alignItems: "center", gap: 6, borderRadius: 999, padding: "2px 8px", boxShadow: "0 0 8px #f59e0b66" }}>
          {t("review.rateThisRun")}
          <Stars rating={rating} hover={hover} size={20} onHover={setHover} onChoose={choose} />
          <button type="button" aria-label={t("review.hide")} onClick={() => {
            setDismissed(true);
            setOpen(false);
          }}>×</button>
        </span>
      )}
      {!open && dismissed && <button type="button" data-rating-pill onClick={() => setOpen(true)}>★ {t("review.reviewLabel")}</button>}
      {open && (
        <div role="dialog" data-rating-sheet style={{ position: "absolute", bottom: "100%", right: 0, width: 340, background: "var(--lk-surface, #fff)",
          border: "1px solid #e5e7eb", borderRadius: 12, padding: 12, boxShadow: "0 8px 24px #0003", display: "grid", gap: 8 }}>
          <div style={{ display: "flex", justifyContent: "space-between" }}>
            <span aria-hidden style={{ fontSize: n >= 4 ? 40 : 28 }}>{MOOD(n)}</span>
            <button type="button" aria-label={t("review.close")} onClick={() => setOpen(false)}>×</button>
          </div>
          <strong data-headline>{t(`review.headline.${n}`)}</strong>
          <span>{t(`review.sub.${n}`)}</span>
          <Stars rating={rating} hover={hover} size={22} onHover={setHover} onChoose={(s) => {
            setRating(s);
            setSucceeded(false);
          }} />
          {rating > 0 && (
            <>
              <textarea value={comment} placeholder={t("review.commentPlaceholder")} onChange={(e) => {
                setComment(e.target.value);
                setSucceeded(false);
              }} />
              <button type="button" disabled={pending} style={{ width: "100%" }} onClick={() => void submit()}>
                {pending ? t("review.submitting") : t("review.submit")}</button>
            </>
          )}
        </div>
      )}
    </span>
  );
}
