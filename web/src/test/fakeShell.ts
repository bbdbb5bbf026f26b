// A stand-in for the desktop shell's page interface: each command is answered by a handler the
// test installs, or held open until the test settles it.
import type { Issue, IssueQuery, Person } from "../lib/types";
import { issueWindowOf } from "./issueWindow";

type Handler = (args: Record<string, unknown>) => unknown;

export interface PendingCall {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
  /** Hands a run of a streamed listing's items to the caller, as the shell does before the answer. */
  run(member: string, items: unknown[]): void;
}

export class FakeShell {
  calls: { command: string; args: Record<string, unknown> }[] = [];
  handlers = new Map<string, Handler>();
  held = new Set<string>();
  pending: PendingCall[] = [];
  channels = new Map<string, (message: unknown) => void>();

  constructor(handlers: Record<string, Handler> = {}) {
    for (const [name, handler] of Object.entries(handlers)) this.handlers.set(name, handler);
  }

  /** Answers a command with a handler; a thrown value becomes the rejection, as the backend's text. */
  on(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    this.held.delete(command);
    return this;
  }

  /** Keeps calls of a command open until the test settles them through `pending`. */
  hold(command: string): this {
    this.held.add(command);
    return this;
  }

  callsOf(command: string) {
    return this.calls.filter((c) => c.command === command);
  }

  take(command: string): PendingCall {
    const index = this.pending.findIndex((p) => p.command === command);
    if (index < 0) throw new Error(`no pending ${command}`);
    return this.pending.splice(index, 1)[0];
  }

  /** Delivers one message on a channel the page created, as the backend's sends do. */
  send(channel: unknown, message: unknown): void {
    const deliver = this.channels.get(String(channel));
    if (!deliver) throw new Error(`no channel ${String(channel)}`);
    deliver(message);
  }

  /** The People view's window, answered from the tree core's people when a test gives only those;
   * Review's, from the whole issue list when a test gives that. */
  private derived(command: string): Handler | undefined {
    const issues = this.handlers.get("list_issues");
    if (command === "list_issue_window" && issues) {
      return (args) =>
        issueWindowOf(
          issues({ treeId: args.treeId }) as Issue[],
          args.query as IssueQuery,
          args.start as number,
          args.count as number,
          (args.key as string | null) ?? null,
        );
    }
    const core = this.handlers.get("load_tree_core");
    if (command !== "list_people_window" || !core) return undefined;
    return (args) => {
      const answer = core({ treeId: args.treeId }) as { people: Person[] };
      return peopleWindow(answer.people, args);
    };
  }

  install(): void {
    window.wendrakeShell = {
      invoke: (command, args, onRun) => {
        this.calls.push({ command, args });
        if (this.held.has(command)) {
          const run = (member: string, items: unknown[]) => onRun?.(member, items.slice());
          return new Promise((resolve, reject) => this.pending.push({ command, args, resolve, reject, run }));
        }
        const handler = this.handlers.get(command) ?? this.derived(command);
        if (!handler) return Promise.reject(`Command ${command} not found`);
        try {
          return Promise.resolve(handler(args));
        } catch (failure) {
          return Promise.reject(failure);
        }
      },
      channel: (onMessage) => {
        const id = `__CHANNEL__:${this.channels.size + 1}`;
        this.channels.set(id, onMessage);
        return id;
      },
    };
  }
}

/** A shell with an in-memory catalogue of trees, enough for the frame's own commands. */
export function catalogShell(initial: { id: string; name: string; peopleCount?: number }[] = []) {
  let trees = initial.map((t, i) => ({
    peopleCount: 0,
    createdAt: `2026-01-0${(i % 9) + 1}T10:00:00+00:00`,
    ...t,
  }));
  let lastOpened: string | null = null;
  let nextId = 1;
  const shell = new FakeShell({
    list_trees: () => trees.map((t) => ({ ...t })),
    get_last_opened_tree: () => (trees.some((t) => t.id === lastOpened) ? lastOpened : null),
    take_start_notice: () => null,
    set_last_opened_tree: (a) => {
      lastOpened = a.treeId as string;
      return null;
    },
    create_tree: (a) => {
      const name = String(a.name).trim();
      if (!name) throw "Enter a tree name";
      const tree = { id: `new-${nextId++}`, name, peopleCount: 0, createdAt: "2026-02-01T09:00:00+00:00" };
      trees = [tree, ...trees];
      return tree;
    },
    rename_tree: (a) => {
      const tree = trees.find((t) => t.id === a.treeId);
      if (!tree) throw "Tree not found";
      tree.name = String(a.name);
      return null;
    },
    delete_tree: (a) => {
      if (!trees.some((t) => t.id === a.treeId)) throw "Tree not found";
      trees = trees.filter((t) => t.id !== a.treeId);
      return null;
    },
    load_tree_core: () => ({ people: [], relationships: [], homePersonId: null }),
    list_intentional_disconnected_groups: () => [],
    source_registry: () => [],
    ollama_status: () => ({
      available: false,
      models: [],
      message: "Ollama is unavailable. Tree editing and issue checks still work.",
    }),
    analytics_status: () => ({ available: false, consented: false }),
    list_changes: () => [],
    list_sources: () => [],
    list_issues: () => [],
    list_people: () => [],
  });
  return {
    shell,
    setLastOpened: (id: string | null) => {
      lastOpened = id;
    },
    trees: () => trees,
  };
}

/** What list_people_window answers over a list of people already in name order. */
export function peopleWindow(people: readonly Person[], args: Record<string, unknown>) {
  const query = (args.query as string | null) ?? "";
  const ids = args.personIds ? new Set(args.personIds as string[]) : null;
  const text = (p: Person) => [p.name, ...(p.variants ?? [])].join(" ").toLowerCase();
  const matches = people.filter((p) => (!ids || ids.has(p.id)) && text(p).includes(query));
  const offset = args.offset as number;
  const summary = (p: Person): Person => ({
    ...p,
    variants: [],
    notes: "",
    facts: (p.facts ?? []).filter((f) => f.kind === "birth" || f.kind === "death"),
  });
  return {
    total: matches.length,
    offset,
    people: matches.slice(offset, offset + (args.limit as number)).map(summary),
  };
}
