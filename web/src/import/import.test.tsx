import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../App";
import { catalogShell } from "../test/fakeShell";
import { proposedTreeName } from "./importFlow";

const leePreview = {
  peopleCount: 250,
  relationshipCount: 7,
  sourceCount: 3,
  warnings: ["Some people have no name and will appear as Unknown person.", "2 media files could not be found."],
  encoding: "UTF-8",
};

/** The app on its welcome page, with the native open dialog answering the given paths in turn. */
async function startOnWelcome(paths: unknown[] = ["/home/a/Lee Family.GED"]) {
  const catalog = catalogShell();
  const answers = [...paths];
  catalog.shell.on("plugin:dialog|open", () => answers.shift() ?? null);
  catalog.shell.on("preview_gedcom", () => leePreview);
  catalog.shell.on("analytics_status", () => ({ available: true, consented: true }));
  catalog.shell.on("track_analytics_event", () => null);
  catalog.shell.install();
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await screen.findByText("0 archives");
  return catalog;
}

const importButton = () => screen.getByRole("button", { name: "Import as new tree" }) as HTMLButtonElement;
const dialog = () => screen.getByRole("dialog");
const row = () => within(screen.getByRole("region", { name: "Background activity" }));
const importEvents = (catalog: ReturnType<typeof catalogShell>) =>
  catalog.shell
    .callsOf("track_analytics_event")
    .map((call) => call.args.event as { name: string; status?: string })
    .filter((event) => event.name === "gedcom_import_completed");

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  delete window.wendrakeShell;
});

describe("proposed tree name", () => {
  it.each([
    ["/home/a/Family Export.GED", "Family Export"],
    ["C:\\Users\\a\\export.Zip", "export"],
    ["/home/a/.ged", "Imported tree"],
    ["/home/a/lee.ged.zip", "lee.ged"],
    ["/home/a/notes.txt", "notes.txt"],
    ["relative/lee", "lee"],
  ])("%s proposes %s", (path, name) => expect(proposedTreeName(path)).toBe(name));
});

describe("import dialog", () => {
  it("opens the native chooser for GEDCOM or ZIP and shows the chosen file's preview", async () => {
    const catalog = await startOnWelcome();
    fireEvent.click(screen.getByRole("button", { name: "Import GEDCOM" }));
    expect(await screen.findByText("Import a GEDCOM")).toBeTruthy();
    expect(catalog.shell.callsOf("plugin:dialog|open")[0].args).toEqual({
      options: { multiple: false, filters: [{ name: "GEDCOM or ZIP", extensions: ["ged", "zip"] }] },
    });
    await waitFor(() => expect(within(dialog()).getByText("/home/a/Lee Family.GED")).toBeTruthy());
    expect(catalog.shell.callsOf("preview_gedcom")[0].args).toEqual({ path: "/home/a/Lee Family.GED" });

    const counts = within(dialog()).getByTestId("import-counts");
    expect(counts.textContent).toBe("250 people7 links3 sources");
    expect(counts.querySelectorAll("strong")).toHaveLength(3);
    const notes = within(dialog()).getByRole("region", { name: "Import notes" });
    expect([...notes.querySelectorAll("p")].map((p) => p.textContent)).toEqual(leePreview.warnings);
    expect((within(dialog()).getByRole("textbox", { name: "New tree name" }) as HTMLInputElement).value).toBe("Lee Family");
    expect(within(dialog()).getByRole("button", { name: "Choose another file" })).toBeTruthy();
    expect(importButton().disabled).toBe(false);

    // A blank name cannot be imported.
    fireEvent.change(within(dialog()).getByRole("textbox", { name: "New tree name" }), { target: { value: "   " } });
    expect(importButton().disabled).toBe(true);

    // Closing keeps the file and its preview for the next opening.
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    catalog.shell.on("plugin:dialog|open", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Import GEDCOM" }));
    await waitFor(() => expect(catalog.shell.callsOf("plugin:dialog|open")).toHaveLength(2));
    expect(within(await screen.findByRole("dialog")).getByText("/home/a/Lee Family.GED")).toBeTruthy();
    expect(within(dialog()).getByTestId("import-counts")).toBeTruthy();
    expect(catalog.shell.callsOf("preview_gedcom")).toHaveLength(1);
  });

  it("changes nothing when the chooser is cancelled", async () => {
    const catalog = await startOnWelcome([null]);
    fireEvent.click(screen.getByRole("button", { name: "Import GEDCOM" }));
    await waitFor(() => expect(catalog.shell.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(within(await screen.findByRole("dialog")).getByRole("button", { name: "Choose GEDCOM or ZIP" })).toBeTruthy();
    expect(catalog.shell.callsOf("preview_gedcom")).toHaveLength(0);
    expect(importButton().disabled).toBe(true);
  });

  it("shows only the latest file's preview when an earlier answer comes last", async () => {
    const catalog = await startOnWelcome(["/home/a/first.ged", "/home/a/second.zip"]);
    catalog.shell.hold("preview_gedcom");
    fireEvent.click(screen.getByRole("button", { name: "Import GEDCOM" }));
    const checking = await within(await screen.findByRole("dialog")).findByRole("button", { name: "Checking file…" });
    expect((checking as HTMLButtonElement).disabled).toBe(true);
    // The welcome page's button starts a second choice while the first preview still runs.
    fireEvent.click(screen.getByRole("button", { name: "Import GEDCOM", hidden: true }));
    await waitFor(() => expect(catalog.shell.pending.filter((p) => p.command === "preview_gedcom")).toHaveLength(2));
    const first = catalog.shell.take("preview_gedcom");
    const second = catalog.shell.take("preview_gedcom");
    await act(async () => second.resolve({ ...leePreview, peopleCount: 2 }));
    await act(async () => first.resolve({ ...leePreview, peopleCount: 1 }));

    expect(within(dialog()).getByTestId("import-counts").textContent).toMatch(/^2 people/);
    expect(within(dialog()).getByText("/home/a/second.zip")).toBeTruthy();
    expect((within(dialog()).getByRole("textbox", { name: "New tree name" }) as HTMLInputElement).value).toBe("second");
    expect(within(dialog()).getByRole("button", { name: "Choose another file" })).toBeTruthy();
  });

  it("puts a refused preview in the banner and in the dialog, and keeps the import disabled", async () => {
    const catalog = await startOnWelcome(["/home/a/empty.ged"]);
    catalog.shell.on("preview_gedcom", () => {
      throw "GEDCOM contains no people";
    });
    fireEvent.click(screen.getByRole("button", { name: "Import GEDCOM" }));
    // The banner sits behind the modal dialog, so it is hidden from the accessibility tree meanwhile;
    // the dialog says it itself.
    expect((await within(dialog()).findByRole("alert")).textContent).toBe("GEDCOM contains no people");
    expect(screen.getAllByRole("alert", { hidden: true }).some((a) => !dialog().contains(a))).toBe(true);
    expect(within(dialog()).getByText("/home/a/empty.ged")).toBeTruthy();
    expect(within(dialog()).queryByTestId("import-counts")).toBeNull();
    expect(importButton().disabled).toBe(true);
  });
});

describe("import row", () => {
  async function previewed() {
    const catalog = await startOnWelcome();
    catalog.shell.hold("import_gedcom");
    fireEvent.click(screen.getByRole("button", { name: "Import GEDCOM" }));
    await waitFor(() => expect(importButton().disabled).toBe(false));
    return catalog;
  }

  it("follows the progress messages, starts one import for two presses and offers the new tree", async () => {
    const catalog = await previewed();
    act(() => {
      importButton().click();
      importButton().click();
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(catalog.shell.callsOf("import_gedcom")).toHaveLength(1);
    const call = catalog.shell.take("import_gedcom");
    expect(call.args).toMatchObject({ path: "/home/a/Lee Family.GED", name: "Lee Family" });
    expect(row().getByText("Reading GEDCOM")).toBeTruthy();
    expect(row().getByText("You can keep using other trees.")).toBeTruthy();
    expect(row().queryByRole("button", { name: "Dismiss import status" })).toBeNull();

    const send = (phase: string, completed: number, total: number) =>
      act(() => catalog.shell.send(call.args.onProgress, { phase, completed, total }));
    send("copying", 0, 0);
    expect(row().getByText("Copying original file")).toBeTruthy();
    send("people", 0, 250);
    send("people", 100, 250);
    expect(row().getByText("Importing people")).toBeTruthy();
    expect(row().getByText("100 of 250")).toBeTruthy();
    send("finalizing", 0, 0);
    expect(row().getByText("Finishing import")).toBeTruthy();

    catalog.trees().push({ id: "t9", name: "Lee Family", peopleCount: 250, createdAt: "2026-03-01T09:00:00+00:00" });
    await act(async () => call.resolve("t9"));
    expect(row().getByText("Lee Family imported")).toBeTruthy();
    expect(row().getByText("Your new tree is ready.")).toBeTruthy();
    // A message that arrives after the answer changes nothing.
    send("relationships", 5, 9);
    expect(row().queryByText("5 of 9")).toBeNull();
    expect(row().getByText("Lee Family imported")).toBeTruthy();
    expect(await screen.findByText("1 archive")).toBeTruthy();
    expect(importEvents(catalog)).toEqual([{ name: "gedcom_import_completed", status: "success" }]);
    // The tree opens only when asked.
    expect(catalog.shell.callsOf("load_tree_core")).toHaveLength(0);

    fireEvent.click(row().getByRole("button", { name: "Open tree" }));
    await waitFor(() => expect(catalog.shell.callsOf("load_tree_core")[0]?.args).toEqual({ treeId: "t9" }));
    expect(screen.queryByText("Lee Family imported")).toBeNull();
  });

  it("shows a refused import in the row and the banner, and retries it with the same file and name", async () => {
    const catalog = await previewed();
    fireEvent.change(within(dialog()).getByRole("textbox", { name: "New tree name" }), {
      target: { value: "  Lee line  " },
    });
    fireEvent.click(importButton());
    await act(async () => catalog.shell.take("import_gedcom").reject("Unsupported GEDCOM character set"));

    expect(row().getByText("Import failed")).toBeTruthy();
    expect(row().getByText("Unsupported GEDCOM character set")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("Unsupported GEDCOM character set");
    expect(importEvents(catalog)).toEqual([{ name: "gedcom_import_completed", status: "failure" }]);

    fireEvent.click(row().getByRole("button", { name: "Retry" }));
    const retry = catalog.shell.take("import_gedcom");
    expect(retry.args).toMatchObject({ path: "/home/a/Lee Family.GED", name: "Lee line" });
    // A new import clears the banner and starts its row afresh, on a channel of its own.
    expect(screen.queryByRole("alert")).toBeNull();
    expect(row().getByText("Reading GEDCOM")).toBeTruthy();
    expect(retry.args.onProgress).not.toBe(catalog.shell.callsOf("import_gedcom")[0].args.onProgress);
    await act(async () => retry.resolve("t2"));
    expect(row().getByText("Lee line imported")).toBeTruthy();

    fireEvent.click(row().getByRole("button", { name: "Dismiss import status" }));
    expect(screen.queryByRole("region", { name: "Background activity" })).toBeNull();
  });
});
