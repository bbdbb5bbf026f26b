import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ReviewAiPanel, type ReviewAiSuggestion } from "./ReviewAiPanel";

afterEach(cleanup);

const held: ReviewAiSuggestion = { explanation: "Death precedes birth.", limitations: "No sources seen.", cached: false };

function shown(props: { ready: boolean; loading: boolean; suggestion: ReviewAiSuggestion | null }) {
  const { container } = render(<ReviewAiPanel {...props} />);
  const heading = container.querySelector("h3")?.textContent;
  const body = [...container.querySelectorAll("p")].map((p) => p.textContent);
  cleanup();
  return { heading, body };
}

describe("review AI panel", () => {
  it.each([
    [
      "loading wins over a held suggestion",
      { ready: true, loading: true, suggestion: held },
      [" Preparing an evidence-bound suggestion…"],
    ],
    ["a held suggestion", { ready: true, loading: false, suggestion: held }, ["Death precedes birth.", "No sources seen."]],
    [
      "a held suggestion while the model is not usable",
      { ready: false, loading: false, suggestion: held },
      ["Death precedes birth.", "No sources seen."],
    ],
    ["idle with a usable model", { ready: true, loading: false, suggestion: null }, ["A suggestion will appear here."]],
    [
      "idle without a usable model",
      { ready: false, loading: false, suggestion: null },
      ["Start Ollama and select a model in Settings to receive a local suggestion."],
    ],
  ])("%s", (_name, props, body) => {
    expect(shown(props).body).toEqual(body);
  });

  it("marks an answer taken from the store as saved, and only that", () => {
    expect(shown({ ready: true, loading: false, suggestion: { ...held, cached: true } }).heading).toBe(
      " LOCAL AI REVIEW · SAVED",
    );
    expect(shown({ ready: true, loading: false, suggestion: held }).heading).toBe(" LOCAL AI REVIEW");
    expect(shown({ ready: true, loading: false, suggestion: null }).heading).toBe(" LOCAL AI REVIEW");
  });

  it("shows the model's text as text, never as markup", () => {
    render(<ReviewAiPanel ready loading={false} suggestion={{ ...held, explanation: "<img src=x onerror=alert(1)>" }} />);
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
  });
});
