import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { catalogShell } from "./test/fakeShell";

function renderApp() {
  return render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

beforeEach(() => {
  window.localStorage.clear();
  delete document.documentElement.dataset.theme;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.wendrakeShell;
});

describe("first start", () => {
  it("shows the welcome page with an empty archive", async () => {
    catalogShell().shell.install();
    renderApp();
    expect(await screen.findByText("0 archives")).toBeTruthy();
    expect(screen.getByText("Your archive begins here")).toBeTruthy();
    expect(screen.getByText("Create a tree or bring in a GEDCOM you exported from Ancestry.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Choose a tree" })).toBeTruthy();
  });

  it("shows a loader, not an empty archive, until the tree list has arrived", async () => {
    const { shell } = catalogShell();
    shell.hold("list_trees").install();
    renderApp();
    expect(await screen.findByRole("status", { name: "Loading your trees" })).toBeTruthy();
    expect(screen.queryByText("0 archives")).toBeNull();
    // The start effect runs twice in strict mode; the later request is the one applied.
    await act(async () => {
      for (const _call of shell.callsOf("list_trees")) shell.take("list_trees").resolve([]);
    });
    expect(await screen.findByText("0 archives")).toBeTruthy();
  });

  it("counts one archive and says people for one person", async () => {
    catalogShell([{ id: "t1", name: "Lee family", peopleCount: 1 }]).shell.install();
    renderApp();
    expect(await screen.findByText("1 archive")).toBeTruthy();
    expect(screen.getByText(/^1 people · Started /)).toBeTruthy();
  });

  it("sends the start-up analytics event once, even when the start effect runs twice", async () => {
    const { shell } = catalogShell();
    shell.on("analytics_status", () => ({ available: true, consented: true }));
    shell.on("track_analytics_event", () => null);
    shell.install();
    renderApp();
    await waitFor(() => expect(shell.callsOf("track_analytics_event")).toHaveLength(1));
    expect(shell.callsOf("analytics_status")).toHaveLength(1);
    expect(shell.callsOf("get_last_opened_tree")).toHaveLength(1);
    expect(shell.callsOf("track_analytics_event")[0].args).toEqual({ event: { name: "app_opened_after_consent" } });
  });

  it("tells once, beside the trees, what start-up found", async () => {
    const notice = "Wendrake's list of your trees could not be read, so it was made again from the trees on disk.";
    const { shell } = catalogShell([{ id: "t1", name: "Lee family", peopleCount: 1 }]);
    shell.on("take_start_notice", () => notice).install();
    renderApp();
    expect((await screen.findByRole("alert")).textContent).toContain(notice);
    expect(screen.getByText("1 archive")).toBeTruthy();
    expect(shell.callsOf("take_start_notice")).toHaveLength(1);
  });

  it("reopens the last opened tree with the loading screen", async () => {
    const catalog = catalogShell([{ id: "t1", name: "Lee family" }]);
    catalog.setLastOpened("t1");
    catalog.shell.hold("load_tree_core");
    catalog.shell.install();
    renderApp();
    expect(await screen.findByText("Opening your family tree")).toBeTruthy();
    await waitFor(() =>
      expect(screen.getByText("Loading Lee family locally. You can still change trees or use the navigation.")).toBeTruthy(),
    );
    await act(async () => catalog.shell.take("load_tree_core").resolve({ people: [], relationships: [], homePersonId: null }));
    expect(screen.queryByText("Opening your family tree")).toBeNull();
  });
});

describe("tree catalogue", () => {
  it("creates, renames and deletes a tree", async () => {
    const catalog = catalogShell();
    catalog.shell.install();
    renderApp();
    await screen.findByText("0 archives");

    fireEvent.click(screen.getByRole("button", { name: "Create a tree" }));
    const dialog = await screen.findByRole("dialog");
    const create = within(dialog).getByRole("button", { name: "Create tree" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Tree name"), { target: { value: "  Lee family  " } });
    expect(create.disabled).toBe(false);
    fireEvent.click(create);

    expect(catalog.shell.callsOf("create_tree")[0].args).toEqual({ name: "Lee family" });
    // The new tree opens at once.
    await waitFor(() => expect(catalog.shell.callsOf("load_tree_core")[0]?.args).toEqual({ treeId: "new-1" }));
    // The confirmation and the finished activity row both read the label.
    await waitFor(() => expect(screen.getAllByText("Tree created")).toHaveLength(2));
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "All trees" }));
    expect(await screen.findByText("1 archive")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Rename Lee family" }));
    const rename = await screen.findByRole("dialog");
    const renameButton = within(rename).getByRole("button", { name: "Rename" }) as HTMLButtonElement;
    const field = within(rename).getByLabelText("Tree name");
    fireEvent.change(field, { target: { value: " Lee family " } });
    expect(renameButton.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "Lee and Brannock" } });
    fireEvent.click(renameButton);
    expect(await screen.findByText("Lee and Brannock")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Delete Lee and Brannock" }));
    const confirm = await screen.findByRole("dialog");
    expect(within(confirm).getByText("Delete Lee and Brannock?")).toBeTruthy();
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete tree" }));
    expect(await screen.findByText("0 archives")).toBeTruthy();
  });

  it("shows a backend refusal in the banner and an error row, and dismisses it", async () => {
    const catalog = catalogShell([{ id: "t1", name: "Lee family" }]);
    catalog.shell.on("rename_tree", () => {
      throw "Tree not found";
    });
    catalog.shell.install();
    renderApp();
    fireEvent.click(await screen.findByRole("button", { name: "Rename Lee family" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Tree name"), { target: { value: "Other" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Rename" }));

    const banner = await screen.findByRole("alert");
    expect(banner.textContent).toContain("Tree not found");
    expect(screen.getByText("Tree renamed failed")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss Tree renamed status" }));
    expect(screen.queryByText("Tree renamed failed")).toBeNull();
  });

  it("clears the banner and the finished rows when a tree is opened, and a deleted tree's rows", async () => {
    const catalog = catalogShell([
      { id: "t1", name: "Lee family" },
      { id: "t2", name: "Hale family" },
    ]);
    catalog.shell.on("rename_tree", () => {
      throw "Tree not found";
    });
    catalog.shell.install();
    renderApp();
    const rename = async (name: string) => {
      fireEvent.click(await screen.findByRole("button", { name: `Rename ${name}` }));
      const dialog = await screen.findByRole("dialog");
      fireEvent.change(within(dialog).getByLabelText("Tree name"), { target: { value: "Other" } });
      fireEvent.click(within(dialog).getByRole("button", { name: "Rename" }));
      await screen.findByRole("alert");
    };
    await rename("Lee family");
    expect(screen.getByText("Tree renamed failed")).toBeTruthy();
    fireEvent.click(screen.getByText("Hale family"));
    await waitFor(() => expect(catalog.shell.callsOf("load_tree_core")).toHaveLength(1));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByText("Tree renamed failed")).toBeNull();

    // A failed row of the tree that is deleted goes with it.
    fireEvent.click(screen.getByRole("button", { name: "All trees" }));
    await rename("Lee family");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(screen.getByText("Tree renamed failed")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete Lee family" }));
    const confirm = await screen.findByRole("dialog");
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete tree" }));
    await waitFor(() => expect(screen.queryByText("Tree renamed failed")).toBeNull());
  });

  it("never applies a tree's core data once another tree was opened", async () => {
    const catalog = catalogShell([
      { id: "a", name: "Tree A" },
      { id: "b", name: "Tree B" },
    ]);
    catalog.shell.hold("load_tree_core");
    catalog.shell.install();
    renderApp();
    fireEvent.click(await screen.findByText("Tree A"));
    fireEvent.click(screen.getByRole("button", { name: "Choose another tree" }));
    fireEvent.click(await screen.findByText("Tree B"));

    const loadA = catalog.shell.take("load_tree_core");
    const loadB = catalog.shell.take("load_tree_core");
    expect([loadA.args.treeId, loadB.args.treeId]).toEqual(["a", "b"]);
    await act(async () => loadA.resolve({ people: [{ id: "pa", name: "Ann of A" }], relationships: [], homePersonId: "pa" }));
    // A's late answer is dropped: B is still loading.
    expect(screen.getByText("Opening your family tree")).toBeTruthy();
    await act(async () => loadB.resolve({ people: [], relationships: [], homePersonId: null }));
    expect(screen.queryByText("That tree could not open")).toBeNull();
    expect(screen.getByRole("button", { name: /Tree B/ })).toBeTruthy();
  });

  it("keeps a failed tree load on the loading screen until the user retries", async () => {
    const catalog = catalogShell([{ id: "a", name: "Tree A" }]);
    let fail = true;
    catalog.shell.on("load_tree_core", () => {
      if (fail) throw "database disk image is malformed";
      return { people: [], relationships: [], homePersonId: null };
    });
    catalog.shell.install();
    renderApp();
    fireEvent.click(await screen.findByText("Tree A"));
    expect(await screen.findByText("That tree could not open")).toBeTruthy();
    expect(screen.getByText("database disk image is malformed")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.queryByText("That tree could not open")).toBeNull());
  });
});

describe("view loaders", () => {
  it("asks again for sources after a failed load once the view is shown again", async () => {
    const catalog = catalogShell([{ id: "a", name: "Tree A" }]);
    let fail = true;
    catalog.shell.on("list_sources", () => {
      if (fail) throw "database is locked";
      return [];
    });
    catalog.shell.install();
    renderApp();
    fireEvent.click(await screen.findByText("Tree A"));
    await waitFor(() => expect(screen.queryByText("Opening your family tree")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "People" }));
    expect((await screen.findByRole("alert")).textContent).toContain("database is locked");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Tree" }));
    fireEvent.click(screen.getByRole("button", { name: "People" }));
    await waitFor(() => expect(catalog.shell.callsOf("list_sources")).toHaveLength(2));
    // Once loaded, the list is not fetched again until the tree reloads.
    fireEvent.click(screen.getByRole("button", { name: "Tree" }));
    fireEvent.click(screen.getByRole("button", { name: "People" }));
    await new Promise((r) => setTimeout(r, 20));
    expect(catalog.shell.callsOf("list_sources")).toHaveLength(2);
  });
});

describe("theme", () => {
  it.each([
    ["dark", "dark", "Switch to light mode"],
    ["sepia", "light", "Switch to dark mode"],
  ])("stored %s starts %s", async (stored, theme, switchLabel) => {
    window.localStorage.setItem("vantrel.theme", stored);
    catalogShell().shell.install();
    renderApp();
    const toggle = await screen.findByRole("button", { name: switchLabel });
    expect(document.documentElement.dataset.theme).toBe(theme);
    fireEvent.click(toggle);
    const other = theme === "dark" ? "light" : "dark";
    expect(document.documentElement.dataset.theme).toBe(other);
    expect(window.localStorage.getItem("vantrel.theme")).toBe(other);
  });
});

describe("settings", () => {
  async function openSettings(shellSetup?: (catalog: ReturnType<typeof catalogShell>) => void) {
    const catalog = catalogShell([{ id: "a", name: "Tree A" }]);
    shellSetup?.(catalog);
    catalog.shell.install();
    renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    // Without a tree the welcome page stays.
    expect(await screen.findByText("Your trees")).toBeTruthy();
    fireEvent.click(await screen.findByText("Tree A"));
    await waitFor(() => expect(screen.queryByText("Opening your family tree")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    return catalog;
  }

  it("lists its cards in order, with analytics off in this build", async () => {
    await openSettings();
    const cards = (await screen.findAllByRole("region")).map((r) => r.getAttribute("aria-label"));
    expect(cards).toEqual([
      "Tree & recovery",
      "Local AI",
      "Private usage analytics",
      "About Wendrake",
      "Source directory",
      "Change history",
    ]);
    expect(await screen.findByText("Analytics is not configured in this build and remains off.")).toBeTruthy();
    const box = screen.getByRole("checkbox") as HTMLInputElement;
    expect(box.checked).toBe(false);
    expect(box.disabled).toBe(true);
    expect(screen.getByText("No changes yet.")).toBeTruthy();
  });

  it("lets a consent given in an unconfigured build be withdrawn", async () => {
    const catalog = await openSettings((c) =>
      c.shell
        .on("analytics_status", () => ({ available: false, consented: true }))
        .on("set_analytics_consent", () => ({ available: false, consented: false })),
    );
    const box = (await screen.findByRole("checkbox")) as HTMLInputElement;
    expect(
      screen.getByText("Analytics is unavailable in this build. Turn this off to reset this installation’s anonymous ID."),
    ).toBeTruthy();
    expect(box.checked).toBe(true);
    expect(box.disabled).toBe(false);
    fireEvent.click(box);
    await waitFor(() => expect(box.checked).toBe(false));
    expect(box.disabled).toBe(true);
    expect(catalog.shell.callsOf("set_analytics_consent")[0].args).toEqual({ consented: false });
    // No activity row and no toast: consent does not go through the runner.
    expect(screen.queryByRole("region", { name: "Background activity" })).toBeNull();
  });

  it("replaces a failed consent save's text with its own sentence", async () => {
    await openSettings((c) =>
      c.shell
        .on("analytics_status", () => ({ available: true, consented: false }))
        .on("set_analytics_consent", () => {
          throw "database is locked";
        }),
    );
    const box = (await screen.findByRole("checkbox")) as HTMLInputElement;
    fireEvent.click(box);
    expect((await screen.findByRole("alert")).textContent).toContain(
      "Analytics preference could not be saved. Your genealogy work is unaffected.",
    );
    expect(box.checked).toBe(false);
  });

  it("lists the local models and resets the choice to the first one when checked again", async () => {
    await openSettings((c) =>
      c.shell.on("ollama_status", () => ({ available: true, models: ["llama3", "qwen"], message: "Ollama is running." })),
    );
    const select = (await screen.findByLabelText("Model for explanations")) as HTMLSelectElement;
    expect(select.value).toBe("llama3");
    fireEvent.change(select, { target: { value: "qwen" } });
    expect(select.value).toBe("qwen");
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    await waitFor(() => expect(select.value).toBe("llama3"));
  });

  it("deleting the open tree from Settings returns to the welcome page", async () => {
    await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "Delete tree" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete tree" }));
    expect(await screen.findByText("0 archives")).toBeTruthy();
  });

  it("backs the open tree up to the chosen file, and does nothing when the choice is cancelled", async () => {
    const catalog = await openSettings();
    let answer: unknown = null;
    catalog.shell.on("plugin:dialog|save", () => answer).on("backup_tree", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Create backup" }));
    await waitFor(() => expect(catalog.shell.callsOf("plugin:dialog|save")).toHaveLength(1));
    expect(catalog.shell.callsOf("plugin:dialog|save")[0].args).toEqual({
      options: { defaultPath: "Tree A.wendrake.zip", filters: [{ name: "Wendrake backup", extensions: ["zip"] }] },
    });
    expect(catalog.shell.callsOf("backup_tree")).toHaveLength(0);

    answer = "/home/a/Tree A.wendrake.zip";
    fireEvent.click(screen.getByRole("button", { name: "Create backup" }));
    await waitFor(() =>
      expect(catalog.shell.callsOf("backup_tree")[0]?.args).toEqual({ treeId: "a", path: "/home/a/Tree A.wendrake.zip" }),
    );
    await waitFor(() => expect(screen.getAllByText("Backup created").length).toBeGreaterThan(0));
  });

  it("restores a backup as a new tree and opens it", async () => {
    const catalog = catalogShell();
    catalog.shell
      .on("plugin:dialog|open", () => "/home/a/lee.wendrake.zip")
      .on("restore_tree", () => "restored-1")
      .install();
    renderApp();
    fireEvent.click(await screen.findByRole("button", { name: "Restore a backup" }));
    await waitFor(() => expect(catalog.shell.callsOf("restore_tree")[0]?.args).toEqual({ path: "/home/a/lee.wendrake.zip" }));
    await waitFor(() => expect(catalog.shell.callsOf("load_tree_core")[0]?.args).toEqual({ treeId: "restored-1" }));
  });
});
