import { afterEach, describe, expect, it } from "vitest";
import {
  firstOf,
  focusGoesToWish,
  focusWhenShown,
  forgetFocusWish,
  markControl,
  markedControl,
  regionStart,
} from "./focusAfterReload";

const page = (html: string) => {
  document.body.innerHTML = html;
};
const byId = (id: string) => document.getElementById(id) as HTMLElement;
/** Lets the page's mutation observers run. */
const observed = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  forgetFocusWish();
  document.body.innerHTML = "";
});

describe("a control found again in the redrawn view", () => {
  const view = (ready: boolean, rows: string[]) => `
    <nav><button id="nav">Review</button></nav>
    <div class="content"><div data-focus-scope="review" data-ready="${ready}">
      <h2 id="heading" tabindex="-1" data-focus-fallback>Next issue</h2>
      ${rows.map((id) => `<button id="${id}">Edit person</button>`).join("")}
      <button id="other">Dismiss</button>
    </div></div>`;

  it.each([
    ["at its place among the controls of its name", ["a", "b", "c"], "b"],
    ["as the last of them when fewer are left", ["a"], "a"],
    ["as the view's own start when none is left", [], "heading"],
  ])("is the one %s", (_case, after, expected) => {
    page(view(true, ["a", "b", "c"]));
    const mark = markControl(byId("b"));
    expect(mark).toEqual({ scope: "review", name: "Edit person", index: 1 });
    page(view(true, after));
    expect(markedControl(mark!)()?.id).toBe(expected);
  });

  it("is waited for while its view reads, and is nothing outside the views' content", () => {
    page(view(true, ["a"]));
    const mark = markControl(byId("a"))!;
    page(view(false, ["a"]));
    expect(markedControl(mark)()).toBeNull();
    expect(regionStart("review")()).toBeNull();
    expect(markControl(byId("nav"))).toBeNull();
  });

  it("is the first target that finds something", () => {
    page(view(true, ["a"]));
    expect(
      firstOf(
        () => null,
        undefined,
        () => byId("a"),
        () => byId("other"),
      )()?.id,
    ).toBe("a");
  });
});

describe("focus given once the tree is back", () => {
  it("waits until ready and drawn, and takes focus only where it was lost", async () => {
    page(`<div class="content"></div>`);
    let ready = false;
    focusWhenShown(
      () => document.getElementById("heading"),
      () => ready,
    );
    document.querySelector(".content")!.innerHTML = `<h2 id="heading" tabindex="-1">Ann</h2>`;
    await observed();
    expect(document.activeElement).toBe(document.body);
    ready = true;
    document.querySelector(".content")!.append(document.createElement("p"));
    await observed();
    expect(document.activeElement?.id).toBe("heading");
    // Its ring shows, though no key was pressed on the page before it; it goes with the focus.
    expect(byId("heading").classList.contains("focus-returned")).toBe(true);
    byId("heading").blur();
    expect(byId("heading").classList.contains("focus-returned")).toBe(false);
  });

  it("leaves focus where the user put it, and is dropped by a key the user presses", async () => {
    page(`<div class="content"><button id="chosen">Search</button></div>`);
    byId("chosen").focus();
    focusWhenShown(
      () => document.getElementById("heading"),
      () => true,
    );
    document.querySelector(".content")!.insertAdjacentHTML("beforeend", `<h2 id="heading" tabindex="-1">Ann</h2>`);
    await observed();
    expect(document.activeElement?.id).toBe("chosen");

    page(`<div class="content"></div>`);
    focusWhenShown(
      () => document.getElementById("heading"),
      () => true,
    );
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab" }));
    document.querySelector(".content")!.innerHTML = `<h2 id="heading" tabindex="-1">Ann</h2>`;
    await observed();
    expect(document.activeElement).toBe(document.body);
  });

  it("waits while focus stands on a control the view then takes away with its redraw", async () => {
    page(`<div class="content"><section><button id="opener">Connect person</button></section></div>`);
    byId("opener").focus();
    focusWhenShown(
      () => document.querySelector<HTMLElement>(".content button"),
      () => true,
    );
    await observed();
    expect(document.activeElement?.id).toBe("opener");
    document.querySelector("section")!.remove();
    await observed();
    document.querySelector(".content")!.innerHTML = `<button id="redrawn">Connect person</button>`;
    await observed();
    expect(document.activeElement?.id).toBe("redrawn");
  });

  it("follows a view that draws itself again after focus was given, until the user acts", async () => {
    page(`<div class="content"></div>`);
    focusWhenShown(
      () => document.querySelector<HTMLElement>(".content button"),
      () => true,
    );
    document.querySelector(".content")!.innerHTML = `<button id="first">Connect person</button>`;
    await observed();
    expect(document.activeElement?.id).toBe("first");
    // The profile reads its record again and draws its header anew.
    document.querySelector(".content")!.innerHTML = `<button id="again">Connect person</button>`;
    await observed();
    expect(document.activeElement?.id).toBe("again");

    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab" }));
    document.querySelector(".content")!.innerHTML = `<button id="later">Connect person</button>`;
    await observed();
    expect(document.activeElement).toBe(document.body);
  });

  it("keeps focus from a dialog that gives it back late to its opener, unless the wish cannot be met", async () => {
    expect(focusGoesToWish()).toBe(false);

    // The dialog's return comes after the wish has put focus on the saved person.
    page(`<div class="content"><button id="opener">Edit person</button><h2 id="heading" tabindex="-1">Ann</h2></div>`);
    focusWhenShown(
      () => document.getElementById("heading"),
      () => true,
    );
    await observed();
    expect(document.activeElement?.id).toBe("heading");
    expect(focusGoesToWish()).toBe(true);
    expect(document.activeElement?.id).toBe("heading");

    // The tree is still being read: the wish will have focus.
    let ready = false;
    focusWhenShown(
      () => document.getElementById("heading"),
      () => ready,
    );
    expect(focusGoesToWish()).toBe(true);
    ready = true;

    // The tree is back and the place is not drawn: the opener has focus again.
    focusWhenShown(
      () => document.getElementById("gone"),
      () => true,
    );
    expect(focusGoesToWish()).toBe(false);
  });
});
