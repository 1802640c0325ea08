import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../testing/fakeHost";
import { buttonByText, click, renderView, unmountAll } from "../../testing/render";
import { RatingCard, ratingRequest } from "./ratingCard";

let uninstall = () => {};
let host: FakeHost;
beforeEach(async () => {
  host = new FakeHost({ label: "main" }).answer("get_access_token", "tok");
  uninstall = host.install();
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ content: {} }), { status: 201 })));
});
afterEach(async () => {
  await unmountAll();
  uninstall();
  vi.unstubAllGlobals();
});

const settle = () => act(async () => {
  await new Promise((r) => setTimeout(r, 0));
});

describe("rating card", () => {
  it("an event with rating 4 opens the sheet with four stars, its headline and the comment box; without one it opens fresh", async () => {
    const { container } = await renderView(<RatingCard clientId="c1" taxYear={2025} />);
    await settle();
    await act(async () => host.emit("quikpass:review-open", 4));
    expect(container.querySelector("[data-headline]")?.textContent).toBe("Glad it helped!");
    expect(container.querySelectorAll('[data-rating-sheet] [aria-pressed="true"]')).toHaveLength(1);
    expect(container.querySelector('[aria-label="4 stars"]')?.getAttribute("aria-pressed")).toBe("true");
    expect(container.querySelector("textarea")).not.toBeNull();
    await act(async () => host.emit("quikpass:review-open", null));
    expect(container.querySelector("[data-headline]")?.textContent).toBe("How did Nimbo do?");
    expect(container.querySelector("textarea")).toBeNull();
  });

  it("a blank comment is sent without a description; hiding and the pill reopen the sheet with the rating", async () => {
    const { container } = await renderView(<RatingCard clientId="c1" taxYear={2025} />);
    await settle();
    await click(container.querySelector('[data-rating-prompt] [aria-label="2 stars"]'));
    await act(async () => {
      const box = container.querySelector("textarea")!;
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      setter.call(box, "   ");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(buttonByText(container, "Submit review"));
    // The review is sent after the click's own work: on a loaded machine, later than one settle.
    await vi.waitFor(() => expect(vi.mocked(fetch)).toHaveBeenCalled());
    const [url, init] = vi.mocked(fetch).mock.calls[0];
    expect(String(url)).toContain("api/ext/quikpass/rating/");
    expect(JSON.parse(String((init as RequestInit).body))).toEqual({ clientId: "c1", taxYear: 2025, score: 2 });
    await click(container.querySelector("[data-rating-pill]"));
    expect(container.querySelector('[data-rating-sheet] [aria-label="2 stars"]')?.getAttribute("aria-pressed")).toBe("true");
    expect(ratingRequest("c", 2025, 5, " great ")).toEqual({ clientId: "c", taxYear: 2025, score: 5, description: "great" });
  });
});
