// The preview of a batch's file: the bytes are read from the host each time (never cached), then
// shown in the document viewer (PDF pages drawn with pdf.js, images, text) or, for formats the viewer
// cannot draw, a message with "Open in default app". Previous and next wrap around the previewable files.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { openDocumentDropFileExternally, readDocumentDropPreviewBytes } from "../../desktop/browserCommands";
import { previewKindOf, type FileRow } from "../../desktop/documentDrop/documentDropModel";
import { Logger } from "../../desktop/logger";
import { COLORS, FileIcon, rowStyle } from "./shared";
import { Icon } from "../../ui/Icon";

const log = new Logger("documentDrop");
/** Where the host serves the pdf.js worker (one of the embedded scripts, with its digest). */
export const PDF_WORKER_URL = "/pdf/pdf.worker.min.mjs";

type Loaded = { status: "loading" } | { status: "failed" } | { status: "ready"; bytes: Uint8Array; mimeType: string; url: string | undefined };

function PdfPages({ bytes }: { bytes: Uint8Array }) {
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let gone = false;
    let destroy: (() => void) | undefined;
    void (async () => {
      try {
        const pdfjs = await import("pdfjs-dist");
        pdfjs.GlobalWorkerOptions.workerSrc = PDF_WORKER_URL;
        // pdf.js takes ownership of the buffer it is given: hand it a copy.
        const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false });
        destroy = () => void task.destroy();
        const document = await task.promise;
        for (let number = 1; number <= document.numPages && !gone; number += 1) {
          const page = await document.getPage(number);
          const viewport = page.getViewport({ scale: 1.25 });
          const canvas = window.document.createElement("canvas");
          canvas.width = Math.ceil(viewport.width);
          canvas.height = Math.ceil(viewport.height);
          canvas.style.maxWidth = "100%";
          canvas.dataset.pdfPage = String(number);
          if (gone) return;
          holder.current?.appendChild(canvas);
          await page.render({ canvas, canvasContext: canvas.getContext("2d")!, viewport }).promise;
        }
        if (!gone) holder.current?.setAttribute("data-rendered", "true");
      } catch (error) {
        log.error("Document Drop preview could not draw the PDF", error);
      }
    })();
    return () => {
      gone = true;
      destroy?.();
    };
  }, [bytes]);
  return <div ref={holder} data-pdf-viewer style={{ display: "grid", gap: 8, justifyItems: "center" }} />;
}

function TextView({ bytes }: { bytes: Uint8Array }) {
  return <pre data-text-viewer style={{ whiteSpace: "pre-wrap", fontSize: 12 }}>{new TextDecoder().decode(bytes)}</pre>;
}

export function Preview({ files, currentId, onMove, onClose }: {
  files: FileRow[];
  currentId: string;
  onMove(id: string): void;
  onClose(): void;
}) {
  const { t } = useTranslation("documentDrop");
  const [loaded, setLoaded] = useState<Loaded>({ status: "loading" });
  const file = files.find((f) => f.logicalDocumentId === currentId);
  const name = file?.displayName ?? "";
  useEffect(() => {
    let gone = false;
    let url: string | undefined;
    setLoaded({ status: "loading" });
    readDocumentDropPreviewBytes(currentId).then(({ bytes, mimeType }) => {
      if (gone) return;
      // Images and text are shown from a temporary local address; PDFs are drawn from the bytes.
      const kind = previewKindOf(name);
      if (kind === "image" || kind === "text") url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType }));
      setLoaded({ status: "ready", bytes, mimeType, url });
    }, () => !gone && setLoaded({ status: "failed" }));
    return () => {
      gone = true;
      if (url !== undefined) URL.revokeObjectURL(url);
    };
  }, [currentId]); // eslint-disable-line react-hooks/exhaustive-deps -- the name follows the id
  const kind = previewKindOf(name);
  const openExternally = () => void openDocumentDropFileExternally(currentId).catch(() => {});
  const overlay = { position: "fixed", inset: 0, background: "var(--lk-surface)", color: "var(--lk-fg)", zIndex: 30, display: "flex", flexDirection: "column" } as const;
  let message: React.ReactNode;
  if (loaded.status === "loading") message = <p role="status"><Icon name="refresh" className="lk-spin" /> {t("preview.loading")}</p>;
  else if (loaded.status === "failed") message = <p role="alert">{t("preview.loadError")}</p>;
  else if (kind === "native") message = <p>{t("preview.nativeOnly")}</p>;
  else if (kind === "unsupported") message = <><FileIcon name={name} /><p>{t("preview.unsupported")}</p></>;
  if (message !== undefined || loaded.status !== "ready") {
    return (
      <div role="dialog" aria-label={name} data-preview="message" style={{ ...overlay, alignItems: "center", justifyContent: "center", gap: 8 }}>
        {message}
        <div style={rowStyle}>
          <button type="button" onClick={onClose}>{t("preview.back")}</button>
          <button type="button" onClick={openExternally}>{t("preview.openDefault")}</button>
        </div>
      </div>
    );
  }
  const index = files.findIndex((f) => f.logicalDocumentId === currentId);
  const step = (by: number) => onMove(files[(index + by + files.length) % files.length].logicalDocumentId);
  return (
    <div role="dialog" aria-label={name} data-preview="viewer" style={overlay}>
      <div style={{ ...rowStyle, padding: 8, borderBottom: `1px solid ${COLORS.border}` }}>
        <strong style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis" }}>{name}</strong>
        {files.length > 1 && <>
          <button type="button" onClick={() => step(-1)}>{t("preview.previous")}</button>
          <span data-position>{t("preview.position", { number: index + 1, total: files.length })}</span>
          <button type="button" onClick={() => step(1)}>{t("preview.next")}</button>
        </>}
        <button type="button" onClick={onClose}>{t("preview.close")}</button>
      </div>
      <div style={{ flex: 1, overflow: "auto", padding: 8 }}>
        {kind === "pdf" && <PdfPages key={currentId} bytes={loaded.bytes} />}
        {kind === "image" && <img src={loaded.url} alt={name} style={{ maxWidth: "100%" }} />}
        {kind === "text" && <TextView bytes={loaded.bytes} />}
      </div>
    </div>
  );
}
