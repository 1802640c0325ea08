// The stand-in back end (lumenook-fake-backend, built with the native tree) for Vitest cases: the
// program started on 127.0.0.1, and `fetch` pointed at it for every request to the page's back-end
// base. jsdom's form bodies are written out as multipart by hand (Node's fetch does not read them).
//
//   const backend = await startStandInBackend("tok");     // a web user signed in under "tok"
//   await backend.script({ uploadOutcomes: { "b.pdf": "failed" } });
//   (await backend.received()).batches
//   await backend.stop();
import { spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import { vi } from "vitest";
import { backendBaseUrl } from "../desktop/backendRequest";

const PROGRAM = process.env.LUMENOOK_FAKE_BACKEND ?? join(import.meta.dirname, "..", "..", "..", "build", "default", "bin", "lumenook-fake-backend");

export interface StandInBackend {
  baseUrl: string;
  /** Requests to a path (the page's path, without the base) in arrival order. */
  requests: { method: string; path: string; answered: boolean }[];
  /** The most requests to "api/client-creation/uploads/" that were in flight at once. */
  maxConcurrentUploads: number;
  script(body: Record<string, unknown>): Promise<void>;
  received(): Promise<{ uploads: { filename: string; contentType: string; size: number }[]; batches: Record<string, unknown>[]; connected: string[] }>;
  stop(): Promise<void>;
}

function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

async function multipart(form: FormData): Promise<{ body: Uint8Array; type: string }> {
  const boundary = `----standin${Math.random().toString(16).slice(2)}`;
  const encoder = new TextEncoder();
  const chunks: Uint8Array[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") {
      chunks.push(encoder.encode(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`));
    } else {
      const file = value as File;
      chunks.push(encoder.encode(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"; filename="${file.name}"\r\nContent-Type: ${file.type || "application/octet-stream"}\r\n\r\n`));
      chunks.push(await bytesOf(file));
      chunks.push(encoder.encode("\r\n"));
    }
  }
  chunks.push(encoder.encode(`--${boundary}--\r\n`));
  const body = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    body.set(c, at);
    at += c.length;
  }
  return { body, type: `multipart/form-data; boundary=${boundary}` };
}

export async function startStandInBackend(token: string): Promise<StandInBackend> {
  const child: ChildProcess = spawn(PROGRAM, ["--web-user", token], { stdio: ["ignore", "pipe", "inherit"] });
  const baseUrl = await new Promise<string>((resolve, reject) => {
    let seen = "";
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`lumenook-fake-backend ended with ${code}`)));
    child.stdout!.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const match = /listening (\S+)/.exec(seen);
      if (match) resolve(match[1].replace(/\/$/, ""));
    });
  });
  const realFetch = globalThis.fetch;
  let inFlightUploads = 0;
  const backend: StandInBackend = {
    baseUrl,
    requests: [],
    maxConcurrentUploads: 0,
    script: async (body) => {
      await realFetch(`${baseUrl}/testing/client-creation`, { method: "POST", body: JSON.stringify(body) });
    },
    received: async () => (await (await realFetch(`${baseUrl}/testing/client-creation`)).json()) as never,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
  vi.stubGlobal("fetch", async (input: string | URL, init: RequestInit = {}) => {
    const url = String(input);
    const base = backendBaseUrl();
    if (!url.startsWith(base)) return realFetch(input, init);
    const path = url.slice(base.length);
    const record = { method: init.method ?? "GET", path: path.split("?")[0], answered: false };
    backend.requests.push(record);
    const headers = { ...(init.headers as Record<string, string>) };
    let body = init.body as BodyInit | undefined;
    if (body instanceof FormData) {
      const encoded = await multipart(body);
      body = encoded.body as unknown as BodyInit;
      headers["Content-Type"] = encoded.type;
    }
    const upload = path.startsWith("api/client-creation/uploads/");
    if (upload) backend.maxConcurrentUploads = Math.max(backend.maxConcurrentUploads, ++inFlightUploads);
    try {
      // The body is read here, so `answered` means the page has the whole answer in hand.
      const answer = await realFetch(`${baseUrl}/${path}`, { method: init.method, headers, body });
      return new Response(await answer.text(), { status: answer.status, headers: answer.headers });
    } finally {
      record.answered = true;
      if (upload) inFlightUploads -= 1;
    }
  });
  return backend;
}
