// The bridge against a fake of the shell's message handler: small replies, answers fetched in
// parts, streamed listings with runs the page holds already, refusals as bare sentences, channels.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createShellBridge, installShellBridge, replyOf, unreadable, type BridgeWindow } from "./bridge";

interface Posted {
  command: string;
  args: Record<string, unknown>;
  reuse?: { answer: string; lists: string[] };
}

// A part of a streamed answer not written yet: its request waits until it is.
interface Waiting {
  resolve: (text: string | null) => void;
}

// The shell's side as the bridge meets it: each call answered with a reply text, each part of a
// waiting answer handed out once by its token, and null for anything else.
class FakeShell {
  calls: Posted[] = [];
  private replies = new Map<string, (call: Posted) => string>();
  private stashed = new Map<string, Array<string | null>>();
  private streams = new Map<string, { parts: string[]; ended: boolean; waiting: Map<number, Waiting> }>();
  private tokens = 0;
  inFlight = 0;
  mostInFlight = 0;

  reply(command: string, answer: (call: Posted) => string) {
    this.replies.set(command, answer);
  }
  value(command: string, value: unknown) {
    this.reply(command, () => JSON.stringify({ ok: true, value }));
  }
  refuse(command: string, sentence: string) {
    this.reply(command, () => JSON.stringify({ ok: false, error: sentence }));
  }
  // An answer waiting in parts; its reply, as the shell writes it.
  fetched(parts: string[], layout: Record<string, unknown> = {}) {
    const token = this.token();
    this.stashed.set(token, [...parts]);
    return JSON.stringify({ ok: true, fetch: token, parts: parts.length, ...layout });
  }
  // A streamed answer whose runs are written later (with `write` and `end`).
  stream() {
    const token = this.token();
    this.streams.set(token, { parts: [], ended: false, waiting: new Map() });
    return { token, reply: JSON.stringify({ ok: true, stream: token }) };
  }
  write(token: string, part: unknown) {
    const stream = this.streams.get(token)!;
    stream.parts.push(JSON.stringify(part));
    this.wake(token);
  }
  end(token: string, rest: unknown) {
    this.write(token, rest);
    this.streams.get(token)!.ended = true;
    this.wake(token);
  }
  // A streamed answer let go before its end (as when the page reloads): its requests get nothing.
  drop(token: string) {
    const stream = this.streams.get(token)!;
    this.streams.delete(token);
    for (const waiting of stream.waiting.values()) waiting.resolve(null);
  }
  // A streamed answer written whole at once.
  streamed(runs: Array<[string, unknown]>, rest: unknown) {
    const { token, reply } = this.stream();
    for (const run of runs) this.write(token, run);
    this.end(token, rest);
    return reply;
  }

  post = async (message: unknown): Promise<unknown> => {
    // The shell reads the message as JSON; so do we, to hold nothing of the page's.
    const call = JSON.parse(JSON.stringify(message)) as Posted;
    this.calls.push(call);
    this.inFlight += 1;
    this.mostInFlight = Math.max(this.mostInFlight, this.inFlight);
    try {
      await Promise.resolve();
      if (call.command !== "__answer_part") {
        const answer = this.replies.get(call.command);
        return answer ? answer(call) : JSON.stringify({ ok: false, error: `Command ${call.command} not found` });
      }
      const { token, part } = call.args as { token: string; part: number };
      const stashed = this.stashed.get(token);
      if (stashed) {
        const text = stashed[part] ?? null;
        if (part < stashed.length) stashed[part] = null;
        return text;
      }
      const stream = this.streams.get(token);
      if (!stream) return null;
      if (part < stream.parts.length) return stream.parts[part];
      if (stream.ended) return null;
      return await new Promise<string | null>((resolve) => stream.waiting.set(part, { resolve }));
    } finally {
      this.inFlight -= 1;
    }
  };

  parts(token: string) {
    return this.calls.filter((c) => c.command === "__answer_part" && c.args.token === token).map((c) => c.args.part);
  }

  private wake(token: string) {
    const stream = this.streams.get(token)!;
    for (const [part, waiting] of stream.waiting) {
      if (part < stream.parts.length) waiting.resolve(stream.parts[part]);
      else if (stream.ended) waiting.resolve(null);
      else continue;
      stream.waiting.delete(part);
    }
  }
  private token() {
    return (++this.tokens).toString(16).padStart(32, "0");
  }
}

function setUp(options: { weakRef?: boolean } = {}) {
  const fake = new FakeShell();
  const reported: unknown[] = [];
  const { shell, deliver } = createShellBridge({
    post: fake.post,
    reportError: (error) => reported.push(error),
    WeakRef: options.weakRef === false ? undefined : WeakRef,
  });
  return { fake, shell, deliver, reported };
}

// The reason a promise was refused with (which must be refused).
async function refusal(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    (value) => {
      throw new Error(`answered ${JSON.stringify(value)}`);
    },
    (reason: unknown) => reason,
  );
}

// JSON text a scanner could trip on: quotes, brackets and commas in strings, escapes, non-ASCII.
const tricky = [
  { name: 'Zoë "Ted" \\ /Ünal\\/', n: 0 },
  "\\",
  ["😀\ud83d\ude00", [], [[]], { a: [1, { b: "]" }] }],
  {},
  -1500,
  [null, true, false, '\u2028,"\\"'],
];
// Parts as the shell sends them: ASCII only.
const ascii = (value: unknown) =>
  JSON.stringify(value).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);

// Waits for what the bridge does next. Under fake timers each check moves the clock by its
// interval, so a short one keeps the waits well inside the bridge's one-second hold.
const until = (check: () => void) => vi.waitFor(check, { timeout: 30_000, interval: 1 });

afterEach(() => {
  vi.useRealTimers();
});

describe("small replies", () => {
  it("answers the value the reply carries, and sends the call as the shell reads it", async () => {
    const { fake, shell } = setUp();
    fake.reply("echo", (call) => JSON.stringify({ ok: true, value: { got: call.args, tricky } }));
    fake.value("get_last_opened_tree", null);
    expect(await shell.invoke("echo", { name: "Brontë" })).toEqual({ got: { name: "Brontë" }, tricky });
    // No args at all is an empty object; the command is its text.
    expect(await shell.invoke("get_last_opened_tree", undefined as never)).toBeNull();
    expect(fake.calls.at(-1)).toEqual({ command: "get_last_opened_tree", args: {} });
    fake.value("7", 7);
    expect(await shell.invoke(7 as never, null as never)).toBe(7);
    expect(fake.calls.at(-1)).toEqual({ command: "7", args: {} });
  });

  it("refuses with the bare sentence of a refusal", async () => {
    const { fake, shell } = setUp();
    fake.refuse("create_tree", "Enter a tree name");
    expect(await refusal(shell.invoke("create_tree", { name: " " }))).toBe("Enter a tree name");
    expect(await refusal(shell.invoke("no_such_command", {}))).toBe("Command no_such_command not found");
    // A command that cannot be made text is refused as a promise, not thrown.
    const fault = new Error("no text");
    const command = {
      toString: () => {
        throw fault;
      },
    } as never;
    expect(await refusal(shell.invoke(command, {}))).toBe(fault);
  });
});

describe("answers fetched in parts", () => {
  it("puts a list back together from runs of its items, taking each part once", async () => {
    const { fake, shell } = setUp();
    const items = Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, tricky: tricky[i % tricky.length] }));
    const runs = Array.from({ length: 40 }, (_, i) => ascii(items.slice(i, i + 1)));
    let token = "";
    fake.reply("list_people", () => {
      const reply = fake.fetched(runs, { list: true });
      token = JSON.parse(reply).fetch;
      return reply;
    });
    expect(await shell.invoke("list_people", { treeId: "t" })).toEqual(items);
    expect(fake.parts(token)).toEqual(Array.from({ length: 40 }, (_, i) => i));
    // A few at a time are on their way, not all of them.
    expect(fake.mostInFlight).toBeGreaterThan(1);
    expect(fake.mostInFlight).toBeLessThanOrEqual(16 + 1);
  });

  it("joins an object's skeleton and appends its large lists under their own names", async () => {
    const { fake, shell } = setUp();
    const people = [{ id: "p1" }, { id: "p2", name: "Zoë" }, { id: "p3" }];
    const relationships = [{ id: "r1" }];
    const skeleton = ascii({ people: [], relationships: [], homePersonId: null, count: tricky });
    const cut = 7;
    fake.reply("load_tree_core", () =>
      fake.fetched(
        [skeleton.slice(0, cut), skeleton.slice(cut), ascii(people.slice(0, 2)), ascii(people.slice(2)), ascii(relationships)],
        {
          head: 2,
          lists: [
            ["people", 2],
            ["relationships", 1],
          ],
        },
      ),
    );
    const core = (await shell.invoke("load_tree_core", {})) as Record<string, unknown>;
    expect(core).toEqual({ people, relationships, homePersonId: null, count: tricky });
    expect(Object.keys(core)).toEqual(["people", "relationships", "homePersonId", "count"]);

    // An answer that is no list and has none cut out comes as text cut anywhere.
    const text = ascii({ name: "€😀".repeat(50), tricky });
    fake.reply("get_person", () => fake.fetched([text.slice(0, 10), text.slice(10, 200), text.slice(200)]));
    expect(await shell.invoke("get_person", {})).toEqual({ name: "€😀".repeat(50), tricky });
  });

  it.each([
    ["a part that is not there", () => ["[1]", null], { list: true }],
    ["a list the skeleton does not hold", () => ['{"people":{}}', "[1]"], { head: 1, lists: [["people", 1]] }],
    ["a list the skeleton only inherits", () => ['{"people":[]}', "[1]"], { head: 1, lists: [["constructor", 1]] }],
  ])("refuses %s as unreadable", async (_, parts, layout) => {
    const { fake, shell } = setUp();
    fake.reply("load_tree_core", () => fake.fetched(parts() as string[], layout));
    expect(await refusal(shell.invoke("load_tree_core", {}))).toBe(unreadable);
  });
});

describe("streamed listings", () => {
  it("appends each run to its list and the rest after them, in the member's own place", async () => {
    const { fake, shell } = setUp();
    fake.reply("list_people", () =>
      fake.streamed(
        [
          ["", [1, 2]],
          ["", [3]],
        ],
        { ok: true, value: [4, 5] },
      ),
    );
    expect(await shell.invoke("list_people", {})).toEqual([1, 2, 3, 4, 5]);

    fake.reply("load_tree_core", () =>
      fake.streamed(
        [
          ["people", [{ n: "]" }]],
          ["rels", [7]],
          ["people", [[2]]],
        ],
        { ok: true, value: { count: 2, people: [3], more: { people: [9] }, rels: [] } },
      ),
    );
    const core = await shell.invoke("load_tree_core", {});
    expect(core).toEqual({ count: 2, people: [{ n: "]" }, [2], 3], more: { people: [9] }, rels: [7] });
    expect(Object.keys(core as object)).toEqual(["count", "people", "more", "rels"]);
  });

  it.each([
    ["the rest has no such list", [["people", [1]]], { ok: true, value: { persons: [] } }],
    ["the member's rest is no list", [["people", [1]]], { ok: true, value: { people: {} } }],
    ["the answer itself is no list", [["", [1]]], { ok: true, value: { people: [] } }],
    ["a run without a member", [[1, [1]]], { ok: true, value: [] }],
    ["a run whose items are no list", [["", {}]], { ok: true, value: [] }],
    ["a run numbered with nothing held", [["", 0]], { ok: true, value: [] }],
    ["a last part that is no object", [["", [1]]], 5],
  ])("refuses as unreadable when %s", async (_, runs, rest) => {
    const { fake, shell } = setUp();
    fake.reply("list_people", () => fake.streamed(runs as Array<[string, unknown]>, rest));
    expect(await refusal(shell.invoke("list_people", {}))).toBe(unreadable);
  });

  it("refuses with the command's sentence when it fails midway, and as unreadable when it ends unsaid", async () => {
    const { fake, shell } = setUp();
    let token = "";
    fake.reply("list_people", () => {
      const stream = fake.stream();
      token = stream.token;
      return stream.reply;
    });
    const failing = shell.invoke("list_people", {});
    await until(() => expect(fake.parts(token).length).toBeGreaterThan(0));
    fake.write(token, ["people", ["a", "b"]]);
    fake.end(token, { ok: false, error: "Personne «introuvable»" });
    expect(await refusal(failing)).toBe("Personne «introuvable»");

    // A stream that is let go (the page reloads, say) answers its requests with nothing.
    const cut = shell.invoke("list_people", {});
    await until(() => expect(fake.parts(token).length).toBeGreaterThan(0));
    fake.write(token, ["", [1]]);
    fake.drop(token);
    expect(await refusal(cut)).toBe(unreadable);
  });

  it("hands each run to the caller as its own copy before the answer", async () => {
    const { fake, shell, reported } = setUp();
    fake.reply("list_people", () =>
      fake.streamed(
        [
          ["", [1, 2]],
          ["", [3]],
        ],
        { ok: true, value: [4] },
      ),
    );
    const handed: Array<[string, unknown[]]> = [];
    let answered = false;
    const fault = new Error("a view's fault");
    const answer = await shell.invoke("list_people", {}, (member, items) => {
      expect(answered).toBe(false);
      handed.push([member, [...items]]);
      items.push("changed by the caller");
      if (items[0] === 1) throw fault;
    });
    answered = true;
    expect(answer).toEqual([1, 2, 3, 4]);
    expect(handed).toEqual([
      ["", [1, 2]],
      ["", [3]],
    ]);
    // A caller's fault is reported and holds nothing back.
    expect(reported).toEqual([fault]);
  });

  it("takes no answer further while a caller waits for the page to draw, a second at most", async () => {
    vi.useFakeTimers();
    const { fake, shell } = setUp();
    let token = "";
    fake.reply("list_people", () => {
      const stream = fake.stream();
      token = stream.token;
      return stream.reply;
    });
    fake.reply("load_tree_core", () => fake.fetched(["[1]", "[2]"], { list: true }));
    let release = () => {};
    const drawn = new Promise<void>((resolve) => (release = resolve));
    const runs: unknown[] = [];
    const listing = shell.invoke("list_people", {}, (_, items) => {
      runs.push(items);
      return runs.length === 1 ? drawn : undefined;
    });
    await until(() => expect(fake.parts(token).length).toBeGreaterThan(0));
    fake.write(token, ["", [1]]);
    fake.write(token, ["", [2]]);
    fake.end(token, { ok: true, value: [3] });
    await until(() => expect(runs).toHaveLength(1));
    // Another answer, all there, waits too.
    let core: unknown = null;
    void shell.invoke("load_tree_core", {}).then((value) => (core = value));
    await vi.advanceTimersByTimeAsync(500);
    expect(runs).toHaveLength(1);
    expect(core).toBeNull();
    release();
    expect(await listing).toEqual([1, 2, 3]);
    await until(() => expect(core).toEqual([1, 2]));

    // A wait that never ends holds the answers a second.
    const never = new Promise<void>(() => {});
    fake.reply("list_people", () =>
      fake.streamed(
        [
          ["", [1]],
          ["", [2]],
        ],
        { ok: true, value: [] },
      ),
    );
    const seen: unknown[] = [];
    const held = shell.invoke("list_people", {}, (_, items) => {
      seen.push(items);
      return seen.length === 1 ? never : undefined;
    });
    await vi.advanceTimersByTimeAsync(900);
    expect(seen).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(await held).toEqual([1, 2]);
    expect(seen).toHaveLength(2);
  });
});

describe("a listing asked for again", () => {
  // The first answer: runs of people and of relationships.
  const first: Array<[string, unknown[]]> = [
    ["people", [{ id: "p1" }, { id: "p2" }]],
    ["people", [{ id: "p3", name: "Zoë" }]],
    ["people", [{ id: "p4" }]],
    ["relationships", [{ id: "r1" }]],
  ];
  const rest = { ok: true, value: { people: [{ id: "p9" }], relationships: [], homePersonId: null } };

  async function heldAnswer(options: { weakRef?: boolean } = {}) {
    const bridge = setUp(options);
    const tokens: string[] = [];
    let runs = first as Array<[string, unknown]>;
    bridge.fake.reply("load_tree_core", () => {
      const reply = bridge.fake.streamed(runs, rest);
      tokens.push(JSON.parse(reply).stream);
      return reply;
    });
    const answer = (await bridge.shell.invoke("load_tree_core", { treeId: "t" })) as {
      people: Array<{ id: string }>;
      relationships: unknown[];
    };
    return { ...bridge, answer, tokens, again: (more: Array<[string, unknown]>) => (runs = more) };
  }

  it("offers the lists it holds, and takes a numbered run's items from them", async () => {
    const { fake, shell, answer, tokens, again } = await heldAnswer();
    expect(fake.calls[0].reuse).toBeUndefined();
    const p3 = answer.people[2];
    again([
      ["people", [{ id: "p1" }]],
      ["people", 1],
      ["people", 2],
      ["relationships", [{ id: "p4" }]],
      ["relationships", 3],
    ]);
    const later = (await shell.invoke("load_tree_core", { treeId: "t" })) as typeof answer;
    expect(fake.calls.find((c) => c.command === "load_tree_core" && c.reuse)).toEqual({
      command: "load_tree_core",
      args: { treeId: "t" },
      reuse: { answer: tokens[0], lists: ["people", "relationships"] },
    });
    expect(later).toEqual({
      people: [{ id: "p1" }, { id: "p3", name: "Zoë" }, { id: "p4" }, { id: "p9" }],
      relationships: [{ id: "p4" }, { id: "r1" }],
      homePersonId: null,
    });
    // The held items are the page's own, not copies.
    expect(later.people[1]).toBe(p3);
    // The answer now held is the later one, its runs numbered as it came.
    again([
      ["people", 0],
      ["people", 1],
    ]);
    await shell.invoke("load_tree_core", { treeId: "t" });
    expect(fake.calls.filter((c) => c.reuse).at(-1)!.reuse!.answer).toBe(tokens[1]);
    // Another command holds nothing.
    fake.value("list_people", []);
    await shell.invoke("list_people", {});
    expect(fake.calls.at(-1)!.reuse).toBeUndefined();
  });

  it.each([
    ["reversed", (a: { people: unknown[] }) => a.people.reverse(), ["relationships"]],
    ["grown", (a: { people: unknown[] }) => a.people.push({}), ["relationships"]],
    ["an item replaced at a run's end", (a: { people: unknown[] }) => (a.people[1] = { id: "p2" }), ["relationships"]],
    [
      "every list changed",
      (a: { people: unknown[]; relationships: unknown[] }) => {
        a.people.pop();
        a.relationships.pop();
      },
      null,
    ],
  ])("does not offer a list the page has changed since (%s)", async (_, change, lists) => {
    const { fake, shell, answer } = await heldAnswer();
    change(answer as never);
    await shell.invoke("load_tree_core", { treeId: "t" });
    const call = fake.calls.filter((c) => c.command === "load_tree_core").at(-1)!;
    expect(call.reuse?.lists ?? null).toEqual(lists);
  });

  it("offers nothing again after an answer that could not be read, nor without weak references", async () => {
    const { fake, shell, again } = await heldAnswer();
    // A number for a run of a list not offered.
    again([["people", 3]]);
    expect(await refusal(shell.invoke("load_tree_core", { treeId: "t" }))).toBe(unreadable);
    again(first);
    await shell.invoke("load_tree_core", { treeId: "t" });
    expect(fake.calls.filter((c) => c.command === "load_tree_core").at(-1)!.reuse).toBeUndefined();

    const without = await heldAnswer({ weakRef: false });
    await without.shell.invoke("load_tree_core", { treeId: "t" });
    expect(without.fake.calls.filter((c) => c.reuse)).toEqual([]);
  });
});

describe("channels", () => {
  it("hands messages over in order, each once, whatever order they arrive in", () => {
    const { shell, deliver, reported } = setUp();
    const seen: unknown[] = [];
    const channel = shell.channel((m) => seen.push(m));
    expect(channel).toMatch(/^__CHANNEL__:\d+$/);
    const id = Number(channel.split(":")[1]);
    deliver(id, { message: "b", index: 1 });
    deliver(id, { message: "a", index: 0 });
    deliver(id, { message: "a again", index: 0 });
    deliver(id, { end: true, index: 3 });
    deliver(id, { message: "c", index: 2 });
    deliver(id, { message: "after the end", index: 3 });
    deliver(id, null);
    deliver(id + 100, { message: "nobody's", index: 0 });
    expect(seen).toEqual(["a", "b", "c"]);

    // A handler that throws does not hold back the messages after it.
    const seenByFaulty: unknown[] = [];
    const fault = new Error("fault");
    const other = shell.channel((m) => {
      seenByFaulty.push(m);
      if (m === "x") throw fault;
    });
    expect(other).not.toBe(channel);
    const otherId = Number(other.split(":")[1]);
    deliver(otherId, { message: "y", index: 1 });
    deliver(otherId, { message: "x", index: 0 });
    expect(seenByFaulty).toEqual(["x", "y"]);
    expect(reported).toEqual([fault]);
  });
});

describe("installing", () => {
  function page(top?: unknown): BridgeWindow & Record<string, unknown> {
    const posted: unknown[] = [];
    const target: BridgeWindow & Record<string, unknown> = {
      top: null,
      posted,
      webkit: {
        messageHandlers: {
          wendrake: {
            async postMessage(message: unknown) {
              posted.push(message);
              // The engine hands the shell's reply over as the message of the error it rejects with.
              throw new Error(JSON.stringify({ ok: true, value: "answered" }));
            },
          },
        },
      },
    };
    target.top = top ?? target;
    return target;
  }

  it("defines a bridge the page cannot replace, on the top frame only, once", async () => {
    const target = page();
    installShellBridge(target, () => {});
    const shell = target.wendrakeShell as { invoke: (c: string) => Promise<unknown> };
    expect(await shell.invoke("list_trees")).toBe("answered");
    expect(target.posted).toEqual([{ command: "list_trees", args: {} }]);
    // A module's code is strict: writing to either throws.
    expect(() => {
      target.wendrakeShell = {};
    }).toThrow(TypeError);
    expect(() => {
      (shell as unknown as Record<string, unknown>).invoke = () => "fake";
    }).toThrow(TypeError);
    expect(target.wendrakeShell).toBe(shell);
    expect(typeof target.__wendrakeChannelMessage).toBe("function");
    installShellBridge(target, () => {});
    expect(target.wendrakeShell).toBe(shell);

    const frame = page({});
    installShellBridge(frame, () => {});
    expect(frame.wendrakeShell).toBeUndefined();
  });

  it("reads every reply, whole or in parts, from the error the engine rejects with", async () => {
    const fake = new FakeShell();
    // As the engine delivers the shell's replies: each one's text as the message of an Error, and
    // an empty text where the shell has no part.
    const target: BridgeWindow & Record<string, unknown> = {
      top: null,
      webkit: {
        messageHandlers: {
          wendrake: {
            postMessage: (message: unknown) =>
              fake.post(message).then((text) => {
                throw new Error(typeof text === "string" ? text : "");
              }),
          },
        },
      },
    };
    target.top = target;
    installShellBridge(target, () => {});
    const shell = target.wendrakeShell as { invoke: (c: string, a?: unknown) => Promise<unknown> };

    const rows = Array.from({ length: 9 }, (_, i) => ({ id: `p${i}`, name: `Név ${i}` }));
    fake.reply("list_people", () =>
      fake.fetched(
        [0, 3, 6].map((i) => JSON.stringify(rows.slice(i, i + 3))),
        { list: true },
      ),
    );
    expect(await shell.invoke("list_people", { treeId: "t" })).toEqual(rows);

    fake.reply("load_tree_core", () =>
      fake.streamed([["people", rows.slice(0, 4)]], { ok: true, value: { people: rows.slice(4) } }),
    );
    expect(await shell.invoke("load_tree_core", { treeId: "t" })).toEqual({ people: rows });

    fake.refuse("get_person", "Person not found");
    expect(await refusal(shell.invoke("get_person", { personId: "x" }))).toBe("Person not found");

    // A part that is no longer there (the shell's empty text) is not read as one.
    fake.reply("list_issues", () => JSON.stringify({ ok: true, fetch: "gone", parts: 2 }));
    expect(await refusal(shell.invoke("list_issues", { treeId: "t" }))).toBe(unreadable);
  });

  it.each([
    ["a reply's text", new Error('{"ok":true,"value":1}'), '{"ok":true,"value":1}'],
    ["no part", new Error(""), null],
  ])("takes %s from the engine's rejection", async (_, rejection, expected) => {
    const post = replyOf(() => Promise.reject(rejection));
    expect(await post({})).toBe(expected);
  });

  it.each([
    ["an answer the shell did not give", () => Promise.resolve(undefined)],
    ["a refusal that is not an error", () => Promise.reject("text")],
    ["an error without its own message", () => Promise.reject(Object.create({ message: "inherited" }))],
    ["no error at all", () => Promise.reject(null)],
  ])("does not read %s as a reply", async (_, postMessage) => {
    expect(await refusal(replyOf(postMessage)({}))).toBe(unreadable);
  });
});
