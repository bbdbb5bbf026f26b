// The page's side of the shell's bridge: `window.wendrakeShell`, through which the page calls the
// backend, and the channels the shell sends messages on. The shell injects this module, built on
// its own into one script (vite.bridge.config.ts), into the page's frame at document start, before
// any of the page's own code runs; the page reaches it only through `window.wendrakeShell`.
//
// A call is posted to the shell's message handler and answered with a reply text: the value itself,
// the bare sentence of a refusal, or a token under which a large answer waits in parts that this
// module takes one call at a time (see src/shell/answer_parts.h and streamed_answer.h for their
// layout).
import type { RunHandler, WendrakeShell } from "../lib/api";

// Taken before the page's own code could replace them.
const parse: (text: string) => unknown = JSON.parse;
const describe = Object.getOwnPropertyDescriptor;
const isList = Array.isArray;
const ownValue = (object: unknown, key: string): unknown => describe(object, key)?.value;

/** The sentence an answer that cannot be put together is refused with. */
export const unreadable = "The answer from Wendrake could not be read; please try again";

// The shell's names (answer_parts.h, commands/binding.h): the call that takes one part of a waiting
// answer, and the prefix of a channel's argument value.
const answerPartCommand = "__answer_part";
const channelPrefix = "__CHANNEL__:";

// A few parts are on their way at any time.
const inFlight = 16;
// A caller's wait for the page to draw holds the other answers this long at most.
const longestHold = 1000;

/** Posts a message to the shell's handler; answers its reply (a text, or null for no part). */
export type Post = (message: unknown) => Promise<unknown>;

export interface BridgeHost {
  post: Post;
  /** Where an error thrown by a caller's handler goes, so that it holds nothing else back. */
  reportError: (error: unknown) => void;
  /** Without it, no answer is held for reuse. */
  WeakRef?: WeakRefConstructor;
}

/** Hands a channel its message packet: {index, message}, or {end: true, index} after its last. */
export type Deliver = (id: number, packet: unknown) => void;

type Json = unknown;

interface Reply {
  ok?: unknown;
  error?: unknown;
  value?: Json;
  stream?: unknown;
  fetch?: unknown;
  parts?: number;
  list?: unknown;
  head?: number;
  lists?: unknown;
}

interface Run {
  member: string;
  start: number;
  count: number;
  first: Json;
  last: Json;
}

// The lists of a command's latest streamed answer that the page still holds, offered for reuse.
interface Holding {
  token: string;
  runs: Run[];
  lists: Map<string, Json[]>;
}

interface HeldAnswer {
  token: string;
  runs: Run[];
  lists: Map<string, { list: WeakRef<Json[]>; length: number }>;
}

interface Call {
  command: string;
  args: unknown;
  reuse?: { answer: string; lists: string[] };
}

interface ChannelState {
  onMessage: (message: Json) => void;
  next: number;
  waiting: Map<number, Json>;
  end: number | null;
}

const ignore = () => {};

const append = (list: Json[], more: Json[]) => {
  let n = list.length;
  for (let i = 0; i < more.length; i++) list[n++] = more[i];
};

/** The bridge's two faces: the page's `wendrakeShell` and the shell's way in for channel messages. */
export function createShellBridge(host: BridgeHost): { shell: WendrakeShell; deliver: Deliver } {
  const { post, reportError } = host;
  const WeakReference = host.WeakRef;

  const takePart = async (token: string, index: number): Promise<string> => {
    const text = await post({ command: answerPartCommand, args: { token, part: index } });
    if (typeof text !== "string") throw unreadable;
    return text;
  };

  // While a caller waits for the page to draw what it was handed (see `collectStream`), no answer
  // is taken further: parsing the others' parts would hold the page and keep it from drawing. A
  // wait that does not end lets the answers go on after a second.
  let drawing: Promise<void> | null = null;
  const holdWhile = (promise: PromiseLike<unknown>) => {
    const longest = new Promise<void>((resume) => setTimeout(resume, longestHold));
    const settled: Promise<void> = Promise.race([promise.then(ignore, reportError), longest]).then(() => {
      if (drawing === settled) drawing = null;
    });
    drawing = settled;
    return settled;
  };
  const waitForDrawing = async () => {
    while (drawing) await drawing;
  };

  // The parts of the answer waiting under `token`, in order. A few are on their way at any time, so
  // that the page parses one while the next ones are carried. `count` is how many there are; a
  // streamed answer's end is known only from its last part (Infinity here), and the requests past
  // it, answered null, are not waited for.
  const partsOf = (token: string, count: number) => {
    const pending: Array<Promise<string> | null> = [];
    let next = 0;
    const start = () => {
      const part = takePart(token, next);
      part.catch(ignore); // one that fails after an earlier failure is not reported again
      pending[next++] = part;
    };
    while (next < count && next < inFlight) start();
    let taken = 0;
    return async (): Promise<string> => {
      const text = await pending[taken]!;
      pending[taken++] = null;
      if (next < count) start();
      if (drawing) await waitForDrawing();
      return text;
    };
  };

  // A large answer comes in parts. A list's items come in runs, each parsed on its own as it
  // arrives and appended; an object comes as a skeleton, whose large lists follow it in such runs.
  const collect = async (reply: Reply): Promise<Json> => {
    const token = reply.fetch as string;
    const parts = reply.parts as number;
    const take = partsOf(token, parts);
    if (reply.list === true) {
      let value: Json[] | null = null;
      for (let i = 0; i < parts; i++) {
        const text = await take();
        if (value === null) value = parse(text) as Json[];
        else append(value, parse(text) as Json[]);
      }
      return value;
    }
    const lists = isList(reply.lists) ? (reply.lists as Array<[string, number]>) : [];
    const head = lists.length > 0 ? (reply.head as number) : parts;
    const texts: string[] = [];
    let value: Json;
    let list = 0;
    let target: Json = null;
    let left = 0;
    for (let i = 0; i < parts; i++) {
      const text = await take();
      if (i < head) {
        texts[i] = text;
        if (i === head - 1) value = parse(head === 1 ? text : texts.join(""));
        continue;
      }
      while (left === 0) {
        const [key, count] = lists[list++];
        target = ownValue(value, key);
        left = count;
      }
      if (!isList(target)) throw unreadable;
      append(target, parse(text) as Json[]);
      left -= 1;
    }
    return value;
  };

  // What the page holds of each command's latest streamed answer: each run's place in the list it
  // was put in, and that list, held weakly. The page offers the lists it still has, unchanged since
  // (in length and at each run's ends), and the shell sends a run of them that it would send again
  // as its number among the answer's runs; the page takes those items from its list.
  const held = new Map<string, HeldAnswer>();
  const offered = (command: string): Holding | null => {
    const record = held.get(command);
    if (record === undefined) return null;
    const lists = new Map<string, Json[]>();
    for (const [member, { list, length }] of record.lists) {
      const items = list.deref();
      if (isList(items) && items.length === length) lists.set(member, items);
    }
    for (const run of record.runs) {
      const items = lists.get(run.member);
      if (items && run.count > 0 && (items[run.start] !== run.first || items[run.start + run.count - 1] !== run.last)) {
        lists.delete(run.member);
      }
    }
    if (lists.size === 0) {
      held.delete(command);
      return null;
    }
    return { token: record.token, runs: record.runs, lists };
  };
  const holdAnswer = (command: string, token: string, runs: Run[], lists: Map<string, Json[]>) => {
    if (typeof WeakReference !== "function") return;
    const kept: HeldAnswer["lists"] = new Map();
    for (const [member, list] of lists) kept.set(member, { list: new WeakReference(list), length: list.length });
    held.set(command, { token, runs, lists: kept });
  };

  // A listing that streams comes as runs of its lists' items, each ["member", [items]], taken while
  // the shell is still writing the next ones, and ends with the rest of the answer as an unstreamed
  // reply would carry it: each streamed list's items are its runs' items followed by those the rest
  // holds, in the member's own place. A caller that gave `onRun` is handed each run, as its own
  // copy, as soon as it is read, so that a view can show the first rows while the rest are carried;
  // if it answers a promise (to let the page draw them, say), no answer is taken further until it
  // settles. A run the page holds already (of `holding`, the answer it offered) comes as its number
  // there. Once whole, the answer is held for the command's next call.
  const collectStream = async (
    token: string,
    onRun: RunHandler | null,
    command: string,
    holding: Holding | null,
  ): Promise<Json> => {
    const lists = new Map<string, Json[]>();
    const runs: Run[] = [];
    const take = partsOf(token, Infinity);
    let last: Json;
    for (;;) {
      const part = parse(await take());
      if (!isList(part)) {
        last = part;
        break;
      }
      const member = part[0] as string;
      let items = part[1] as Json[] | number;
      if (typeof items === "number") {
        const run = holding?.runs[items];
        if (!run || run.member !== member || !holding.lists.has(member)) throw unreadable;
        items = holding.lists.get(member)!.slice(run.start, run.start + run.count);
      }
      if (typeof member !== "string" || !isList(items)) throw unreadable;
      const before = lists.get(member)?.length ?? 0;
      runs.push({ member, start: before, count: items.length, first: items[0], last: items[items.length - 1] });
      if (onRun) {
        try {
          const handed = onRun(member, items.slice());
          if (handed && typeof handed.then === "function") await holdWhile(handed);
        } catch (error) {
          reportError(error);
        }
      }
      const list = lists.get(member);
      if (list === undefined) lists.set(member, items);
      else append(list, items);
    }
    if (last === null || typeof last !== "object") throw unreadable;
    const end = last as Reply;
    if (!end.ok) throw end.error;
    const value = end.value;
    let whole = value;
    for (const [member, list] of lists) {
      const rest = member === "" ? value : ownValue(value, member);
      if (!isList(rest)) throw unreadable;
      append(list, rest);
      if (member === "") whole = list;
      else Object.defineProperty(value, member, { value: list, writable: true, enumerable: true, configurable: true });
    }
    holdAnswer(command, token, runs, lists);
    return whole;
  };

  const unpack = (text: unknown, onRun: RunHandler | null, command: string, holding: Holding | null) => {
    const answer = parse(text as string) as Reply;
    if (!answer.ok) throw answer.error;
    if (typeof answer.stream === "string") return collectStream(answer.stream, onRun, command, holding);
    return typeof answer.fetch === "string" ? collect(answer) : answer.value;
  };

  const invoke = (command: unknown, args?: unknown, onRun?: unknown): Promise<Json> => {
    try {
      const runs = typeof onRun === "function" ? (onRun as RunHandler) : null;
      const name = String(command);
      // The lists offered stay held until the answer is in.
      const holding = offered(name);
      const call: Call = { command: name, args: args ?? {} };
      if (holding) call.reuse = { answer: holding.token, lists: [...holding.lists.keys()] };
      return post(call)
        .then((text) => unpack(text, runs, name, holding))
        .catch((error: unknown) => {
          // What could not be read is not offered again.
          if (holding && held.get(name)?.token === holding.token) held.delete(name);
          throw error;
        });
    } catch (error) {
      return Promise.reject(error);
    }
  };

  const channels = new Map<number, ChannelState>();
  let nextChannel = 1;
  const channel = (onMessage: (message: Json) => void): string => {
    const id = nextChannel++;
    channels.set(id, { onMessage, next: 0, waiting: new Map(), end: null });
    return `${channelPrefix}${id}`;
  };
  const hand = (state: ChannelState, message: Json) => {
    try {
      state.onMessage(message);
    } catch (error) {
      reportError(error);
    }
  };
  // Messages are handed over by their index, each once, even if two were to arrive swapped.
  const deliver: Deliver = (id, packet) => {
    const state = channels.get(id);
    if (!state || typeof packet !== "object" || packet === null) return;
    const { end, index, message } = packet as { end?: unknown; index: number; message?: Json };
    if (end) state.end = index;
    else if (index >= state.next) state.waiting.set(index, message);
    while (state.waiting.has(state.next)) {
      const waiting = state.waiting.get(state.next);
      state.waiting.delete(state.next);
      state.next += 1;
      hand(state, waiting);
    }
    if (state.end !== null && state.next >= state.end) channels.delete(id);
  };

  const shell: WendrakeShell = Object.freeze({ invoke, channel });
  return { shell, deliver };
}

/** The window as the shell's user script sees it. */
export interface BridgeWindow {
  top: unknown;
  wendrakeShell?: unknown;
  webkit?: { messageHandlers: { wendrake: { postMessage(message: unknown): Promise<unknown> } } };
}

/** The reply's text from the handler's answer to a posted message: the shell sends every reply as
 * the message of the error its promise is rejected with (see src/shell/bridge.cc), an empty one
 * for no part. Anything else is not a reply of the shell's. */
export function replyOf(postMessage: (message: unknown) => Promise<unknown>): Post {
  return (message) =>
    postMessage(message).then(
      () => {
        throw unreadable;
      },
      (error: unknown) => {
        const text = typeof error === "object" && error !== null ? ownValue(error, "message") : undefined;
        if (typeof text !== "string") throw unreadable;
        return text === "" ? null : text;
      },
    );
}

/** Defines `wendrakeShell` and `__wendrakeChannelMessage` on the page's own top frame, once; the
 * page can replace neither. */
export function installShellBridge(target: BridgeWindow, reportError: (error: unknown) => void): void {
  if (target.top !== target || target.wendrakeShell) return;
  const handler = target.webkit!.messageHandlers.wendrake;
  const { shell, deliver } = createShellBridge({
    post: replyOf(handler.postMessage.bind(handler)),
    reportError,
    WeakRef: (target as { WeakRef?: WeakRefConstructor }).WeakRef,
  });
  Object.defineProperty(target, "wendrakeShell", { value: shell, enumerable: true });
  Object.defineProperty(target, "__wendrakeChannelMessage", { value: deliver });
}
