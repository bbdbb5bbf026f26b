import { describe, expect, it } from "vitest";
import { researchOutcomeEvent } from "./analytics";

describe("research outcome event", () => {
  it.each([
    ["every searched source failed", [0, 2, 2], { status: "failure" }],
    ["more failures than sources", [3, 3, 2], { status: "failure" }],
    ["one of two failed, even without results", [0, 1, 2], { status: "success", resultState: "partial" }],
    ["nothing searched", [0, 0, 0], { status: "success", resultState: "no_results" }],
    ["hits and no failure", [4, 0, 3], { status: "success", resultState: "results" }],
    ["no hits and no failure", [0, 0, 3], { status: "success", resultState: "no_results" }],
  ])("%s", (_name, [r, e, s], expected) => {
    expect(researchOutcomeEvent(r, e, s)).toStrictEqual({ name: "research_search_completed", ...expected });
  });
});
