import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Fact, Person } from "../lib/types";
import { FakeShell, peopleWindow } from "../test/fakeShell";
import { person } from "../test/records";
import { PersonPicker } from "./PersonPicker";
import { personChoiceLabel } from "./model";

// 40 Lees first in name order, then a few others; one more Lee is found by a variant alone.
const lees = Array.from({ length: 40 }, (_, i) => {
  const n = String(i).padStart(2, "0");
  return person(`l${n}`, `Abel Lee ${n}`);
});
const everyone = [
  person("a", "Ann Moss", { sex: "F", facts: [{ id: "f", personId: "a", kind: "birth", dateText: "1850" } as Fact] }),
  person("b", "Bo Moss", { variants: ["Robert Lee"] }),
  person("c", "Cy Roe"),
  ...lees,
].sort((x, y) => (x.name < y.name ? -1 : 1));

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell({ list_people_window: (a) => peopleWindow(everyone, a) });
  shell.install();
});
afterEach(() => {
  cleanup();
  delete window.wendrakeShell;
});

function Harness(props: { leaveOut?: string[]; within?: string[]; start?: Person }) {
  const [chosen, setChosen] = useState<Person | null>(props.start ?? null);
  const [open, setOpen] = useState(false);
  return (
    <div>
      <span id="label">Second person</span>
      <PersonPicker
        treeId="t1"
        aria-labelledby="label"
        value={chosen?.id ?? ""}
        valueLabel={chosen ? personChoiceLabel(chosen) : ""}
        onChoose={setChosen}
        onOpenChange={setOpen}
        leaveOut={props.leaveOut}
        within={props.within}
      />
      <span data-testid="chosen">{chosen?.id ?? "none"}</span>
      <span data-testid="open">{String(open)}</span>
      <button type="button">After</button>
    </div>
  );
}

const field = () => screen.getByRole("combobox", { name: "Second person" }) as HTMLInputElement;
const options = () => within(screen.getByRole("listbox", { hidden: true })).queryAllByRole("option");
const names = () => options().map((option) => option.querySelector("strong")?.textContent);
const chosen = () => screen.getByTestId("chosen").textContent;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

describe("the person picker", () => {
  it("searches names and alternate names as the user types, and chooses by keys", async () => {
    render(<Harness />);
    const input = field();
    expect(input.value).toBe("");
    expect(input.getAttribute("aria-expanded")).toBe("false");
    expect(chosen()).toBe("none");
    input.focus();

    type("  MOSS ");
    await waitFor(() => expect(names()).toEqual(["Ann Moss", "Bo Moss"]));
    expect(shell.callsOf("list_people_window").at(-1)?.args).toEqual({
      treeId: "t1",
      query: "moss",
      personIds: null,
      offset: 0,
      limit: 30,
    });
    expect(input.getAttribute("aria-expanded")).toBe("true");
    expect(input.getAttribute("aria-controls")).toBe(screen.getByRole("listbox").id);
    expect(options()[0].textContent).toBe("Ann Moss1850 · F");
    expect(options()[1].textContent).toBe("Bo MossBirth unknown");

    // Down twice, Up once: the first; Down: the second, chosen with Enter.
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(input.getAttribute("aria-activedescendant")).toBe(options()[0].id);
    expect(options()[0].getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(chosen()).toBe("b");
    expect(input.value).toBe("Bo Moss (dates unknown)");
    expect(input.getAttribute("aria-expanded")).toBe("false");
    expect(input.hasAttribute("aria-activedescendant")).toBe(false);
    expect(document.activeElement).toBe(input);

    // An alternate name finds its person too.
    type("robert");
    await waitFor(() => expect(names()).toEqual(["Bo Moss"]));
  });

  it("keeps the chosen person on Escape and on leaving with Tab, and chooses with a click", async () => {
    render(<Harness start={everyone.find((p) => p.id === "c")} />);
    const input = field();
    const listOpen = () => screen.getByTestId("open").textContent;
    expect(input.value).toBe("Cy Roe (dates unknown)");
    expect(listOpen()).toBe("false");
    input.focus();
    type("ann");
    // While the field shows what is typed, the dialog around it is told the choice is not on show.
    expect(listOpen()).toBe("true");
    await waitFor(() => expect(names()).toEqual(["Ann Moss"]));
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(listOpen()).toBe("false");
    expect(input.getAttribute("aria-expanded")).toBe("false");
    expect(input.value).toBe("Cy Roe (dates unknown)");
    expect(chosen()).toBe("c");

    type("ann");
    await waitFor(() => expect(names()).toEqual(["Ann Moss"]));
    fireEvent.blur(input);
    expect(input.value).toBe("Cy Roe (dates unknown)");
    expect(chosen()).toBe("c");

    // Down on a closed list opens it on everyone in name order.
    fireEvent.keyDown(input, { key: "ArrowDown" });
    await waitFor(() => expect(names()).toHaveLength(30));
    expect(names()[0]).toBe("Abel Lee 00");
    const option = options()[3];
    // The field keeps the focus while the option is pressed; the click chooses.
    expect(fireEvent.mouseDown(option)).toBe(false);
    expect(chosen()).toBe("c");
    fireEvent.click(option);
    expect(chosen()).toBe("l03");
    expect(input.value).toBe("Abel Lee 03 (dates unknown)");
  });

  it("says plainly when more match than it shows, and when nobody does", async () => {
    render(<Harness />);
    type("lee");
    // Forty Lees by name and Bo Moss by his alternate name.
    await waitFor(() => expect(names()).toHaveLength(30));
    expect(screen.getByRole("status").textContent).toBe("Showing 30 of 41 matches. Type more of the name to narrow them.");
    type("lee 3");
    await waitFor(() => expect(names()).toHaveLength(10));
    expect(screen.getByRole("status").textContent).toBe("");
    type("zed");
    await waitFor(() => expect(names()).toHaveLength(0));
    expect(screen.getByRole("status").textContent).toBe("No one matches this name.");
  });

  it("shows only the answer to the latest search, sending one search at a time", async () => {
    shell.hold("list_people_window");
    render(<Harness />);
    type("a");
    type("an");
    type("ann");
    // The first search is still being answered: the others wait, and only the last is sent.
    expect(shell.callsOf("list_people_window")).toHaveLength(1);
    await act(async () =>
      shell.take("list_people_window").resolve(peopleWindow(everyone, { query: "a", offset: 0, limit: 30 })),
    );
    expect(names()).toEqual([]);
    expect(shell.callsOf("list_people_window").map((c) => c.args.query)).toEqual(["a", "ann"]);
    await act(async () =>
      shell.take("list_people_window").resolve(peopleWindow(everyone, { query: "ann", offset: 0, limit: 30 })),
    );
    expect(names()).toEqual(["Ann Moss"]);
    expect(field().getAttribute("aria-busy")).toBe("false");
  });

  it("leaves out the people it is told to, reading on past windows they emptied, and counts the rest", async () => {
    // All forty Lees are left out: the first window of everyone holds only Lees.
    const leaveOut = lees.map((p) => p.id);
    render(<Harness leaveOut={leaveOut} />);
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    await waitFor(() => expect(names()).toEqual(["Ann Moss", "Bo Moss", "Cy Roe"]));
    const asked = shell.callsOf("list_people_window").map((c) => [c.args.offset, c.args.limit]);
    // The first window kept none: the next is sized for the three others known to match.
    expect(asked).toEqual([
      [0, 30],
      [30, 186],
    ]);
    expect(screen.getByRole("status").textContent).toBe("");

    // Read on until 30 are found, with matches left unread: how many of those left out match is
    // asked among them alone.
    cleanup();
    shell.calls = [];
    const many = Array.from({ length: 3000 }, (_, i) =>
      person(`m${String(i).padStart(4, "0")}`, `Lee ${String(i).padStart(4, "0")}`),
    );
    shell.on("list_people_window", (a) => peopleWindow(many, a));
    const few = many.slice(0, 35).map((p) => p.id);
    render(<Harness leaveOut={few} />);
    type("lee");
    await waitFor(() => expect(names()).toHaveLength(30));
    expect(names()[0]).toBe("Lee 0035");
    expect(screen.getByRole("status").textContent).toBe("Showing 30 of 2,965 matches. Type more of the name to narrow them.");
    expect(shell.callsOf("list_people_window").map((c) => [c.args.offset, c.args.limit, c.args.personIds])).toEqual([
      [0, 30, null],
      [30, 1860, null],
      [0, 1, few],
    ]);

    // Too many left out to send for counting: the matches are shown without a count.
    cleanup();
    shell.calls = [];
    const lots = [...few, ...Array.from({ length: 10000 }, (_, i) => `gone${i}`)];
    render(<Harness leaveOut={lots} />);
    type("lee");
    await waitFor(() => expect(names()).toHaveLength(30));
    expect(screen.getByRole("status").textContent).toBe("Showing the first 30 matches. Type more of the name to narrow them.");
    expect(shell.callsOf("list_people_window")).toHaveLength(2);
  });

  it("offers only the people it is kept to", async () => {
    render(<Harness within={["c", "l01"]} />);
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    await waitFor(() => expect(names()).toEqual(["Abel Lee 01", "Cy Roe"]));
    expect(shell.callsOf("list_people_window")[0].args.personIds).toEqual(["c", "l01"]);

    // Kept to more people than are sent: they are kept to among the windows of everyone.
    cleanup();
    shell.calls = [];
    const many = ["c", "l39", ...Array.from({ length: 10000 }, (_, i) => `gone${i}`)];
    render(<Harness within={many} />);
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    await waitFor(() => expect(names()).toEqual(["Abel Lee 39", "Cy Roe"]));
    expect(shell.callsOf("list_people_window").map((c) => c.args.personIds)).toEqual([null, null]);
    expect(screen.getByRole("status").textContent).toBe("");
  });
});
