import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, errorText, repairChangeSubjects, subjectsFromSummary, trackIfAllowed, analyticsAllowed } from "./api";
import { commandArguments } from "./backendContract";
import type { Change } from "./types";

type Call = { command: string; args: Record<string, unknown> };

let calls: Call[];
let answer: (call: Call) => Promise<unknown>;
let channelHandlers: Map<string, (message: unknown) => void>;

beforeEach(() => {
  calls = [];
  answer = () => Promise.resolve(null);
  channelHandlers = new Map();
  window.wendrakeShell = {
    invoke: (command, args) => {
      const call = { command, args };
      calls.push(call);
      return answer(call);
    },
    channel: (onMessage) => {
      const id = `__CHANNEL__:${channelHandlers.size + 1}`;
      channelHandlers.set(id, onMessage);
      return id;
    },
  };
});

afterEach(() => {
  delete window.wendrakeShell;
});

describe("argument packing", () => {
  it.each([
    ["listPeople without a search", () => api.listPeople("t1"), { treeId: "t1", search: null }],
    ["listPeople with an empty search", () => api.listPeople("t1", ""), { treeId: "t1", search: null }],
    ["listPeople with a search", () => api.listPeople("t1", "Ann"), { treeId: "t1", search: "Ann" }],
    [
      "listPeopleWindow without a query or filter",
      () => api.listPeopleWindow("t1", "", null, 0, 200),
      { treeId: "t1", query: null, personIds: null, offset: 0, limit: 200 },
    ],
    [
      "listPeopleWindow with a query and a filter",
      () => api.listPeopleWindow("t1", "ann", ["p1"], 400, 200),
      { treeId: "t1", query: "ann", personIds: ["p1"], offset: 400, limit: 200 },
    ],
    [
      "addRelationship with an empty source id",
      () => api.addRelationship("t", "a", "b", "spouse", ""),
      { treeId: "t", fromId: "a", toId: "b", kind: "spouse", sourceId: null },
    ],
    [
      "addRelationship with a source id",
      () => api.addRelationship("t", "a", "b", "spouse", "s1"),
      { treeId: "t", fromId: "a", toId: "b", kind: "spouse", sourceId: "s1" },
    ],
    [
      "updateRelationship without a source id",
      () => api.updateRelationship("t", "r", "a", "b", "partner"),
      { treeId: "t", relationshipId: "r", fromId: "a", toId: "b", kind: "partner", sourceId: null },
    ],
    [
      "addSource spreads its fields flat",
      () => api.addSource("t", { title: "Census", url: "u", citation: "c", notes: "n" }),
      { treeId: "t", title: "Census", url: "u", citation: "c", notes: "n" },
    ],
    ["getPlaceMap defaults its filter", () => api.getPlaceMap("t"), { treeId: "t", filter: { eventKinds: [] } }],
    [
      "getPlaceMapPeople with the place",
      () => api.getPlaceMapPeople("t", { eventKinds: ["birth"] }, "loc:hull"),
      { treeId: "t", filter: { eventKinds: ["birth"] }, placeId: "loc:hull" },
    ],
    ["listPlaceReviewItems defaults its filter", () => api.listPlaceReviewItems("t"), { treeId: "t", filter: {} }],
    [
      "listPlaceReviewWindow with its window",
      () => api.listPlaceReviewWindow("t", { reason: "no_match" }, 200, 100),
      { treeId: "t", filter: { reason: "no_match" }, start: 200, count: 100 },
    ],
    [
      "listIssueWindow with its query and no key",
      () => api.listIssueWindow("t", { category: "all", showClosed: false, sort: "severity", locale: "en-US" }, 0, 200),
      {
        treeId: "t",
        query: { category: "all", showClosed: false, sort: "severity", locale: "en-US" },
        start: 0,
        count: 200,
        key: null,
      },
    ],
    [
      "listPlaceReviewFirst with its count",
      () => api.listPlaceReviewFirst("t", { country: "US" }, 100),
      { treeId: "t", filter: { country: "US" }, count: 100 },
    ],
    ["listTrees sends an empty object", () => api.listTrees(), {}],
    ["setAnalyticsConsent", () => api.setAnalyticsConsent(false), { consented: false }],
  ])("%s", async (_name, call, expected) => {
    await call();
    expect(calls).toHaveLength(1);
    expect(calls[0].args).toStrictEqual(expected);
  });

  it("has one method per command, each sending its own command name", async () => {
    const names = new Set<string>();
    for (const [method, fn] of Object.entries(api)) {
      calls = [];
      const args = method === "importGedcom" ? ["p", "n", () => {}] : ["a", "b", "c", "d", "e", "f"];
      await (fn as (...a: unknown[]) => Promise<unknown>)(...args).catch(() => {});
      expect(calls, method).toHaveLength(1);
      const expected = method.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
      expect(calls[0].command).toBe(expected);
      names.add(calls[0].command);
    }
    expect([...names].sort()).toEqual(Object.keys(commandArguments).sort());
  });

  it("importGedcom passes a fresh channel whose messages reach the handler in order", async () => {
    const seen: unknown[] = [];
    await api.importGedcom("/tmp/a.ged", "A", (progress) => seen.push(progress));
    const channel = calls[0].args.onProgress as string;
    expect(calls[0].args).toMatchObject({ path: "/tmp/a.ged", name: "A" });
    expect(channel).toMatch(/^__CHANNEL__:/);
    channelHandlers.get(channel)!({ phase: "people", completed: 1, total: 2 });
    channelHandlers.get(channel)!({ phase: "people", completed: 2, total: 2 });
    expect(seen).toEqual([
      { phase: "people", completed: 1, total: 2 },
      { phase: "people", completed: 2, total: 2 },
    ]);
  });
});

describe("failures", () => {
  it("passes the backend's sentence through unchanged, and errorText keeps it", async () => {
    answer = () => Promise.reject("Tree not found");
    const failure = await api.deleteTree("x").catch((e) => e);
    expect(failure).toBe("Tree not found");
    expect(errorText(failure)).toBe("Tree not found");
  });

  it("errorText reads an error object's message", () => {
    expect(errorText(new Error("bridge down"))).toBe("bridge down");
    expect(errorText(42)).toBe("42");
  });

  it("rejects instead of throwing when the bridge is missing", async () => {
    delete window.wendrakeShell;
    await expect(api.listTrees()).rejects.toThrow("The desktop bridge is not available.");
  });
});

describe("change subjects", () => {
  const person = (label: string) => ({ kind: "person", id: null, label });

  it.each([
    ["Added person: Ann Lee", [person("Ann Lee")]],
    ["Edited person: Ann Lee", [person("Ann Lee")]],
    ["Set home person: Ann Lee", [person("Ann Lee")]],
    ["Added person: ", []],
    ["Attached media: notes to self.pdf to Ann Lee", [person("Ann Lee")]],
    ["Attached media:  to Ann", []],
    ["Added relationship: Ann Lee — spouse — Tom Lee", [person("Ann Lee"), person("Tom Lee")]],
    ["Removed relationship: Ann Lee — parent — Tom Lee", [person("Ann Lee"), person("Tom Lee")]],
    ["Added relationship: Ann Lee", []],
    ["Added relationship:  — spouse — Tom", []],
    ["Renamed tree", []],
  ])("%s", (summary, expected) => {
    expect(subjectsFromSummary(summary)).toEqual(expected);
  });

  it("fills only changes whose subjects are missing, null or empty", () => {
    const kept = [{ kind: "person", id: "p1", label: "Someone else" }];
    const changes: Change[] = [
      { id: "1", summary: "Added person: A" },
      { id: "2", summary: "Added person: B", subjects: null },
      { id: "3", summary: "Added person: C", subjects: [] },
      { id: "4", summary: "Added person: D", subjects: kept },
    ];
    const repaired = repairChangeSubjects(changes);
    expect(repaired.map((c) => c.subjects)).toEqual([[person("A")], [person("B")], [person("C")], kept]);
    expect(repaired[3]).toBe(changes[3]);
  });

  it("listChanges repairs what the backend answers", async () => {
    answer = () => Promise.resolve([{ id: "1", summary: "Set home person: Ann" }]);
    expect(await api.listChanges("t")).toEqual([{ id: "1", summary: "Set home person: Ann", subjects: [person("Ann")] }]);
  });
});

describe("analytics gate", () => {
  it.each([
    [null, false],
    [{ available: true, consented: false }, false],
    [{ available: false, consented: true }, false],
    [{ available: true, consented: true }, true],
  ])("allowed for %j is %s", (status, allowed) => {
    expect(analyticsAllowed(status)).toBe(allowed);
    const send = vi.fn(() => Promise.resolve(null));
    trackIfAllowed(status, send, { name: "app_opened_after_consent" });
    expect(send).toHaveBeenCalledTimes(allowed ? 1 : 0);
  });

  it("swallows a failed or throwing send", async () => {
    const on = { available: true, consented: true };
    expect(() => trackIfAllowed(on, () => Promise.reject("offline"), { name: "app_opened_after_consent" })).not.toThrow();
    expect(() =>
      trackIfAllowed(
        on,
        () => {
          throw new Error("boom");
        },
        { name: "app_opened_after_consent" },
      ),
    ).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
  });
});
