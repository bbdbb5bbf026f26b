import { afterEach, describe, expect, it } from "vitest";
import { focusPageContent, rememberFocus } from "./focusReturn";

const page = (html: string) => {
  document.body.innerHTML = html;
};
const byId = (id: string) => document.getElementById(id) as HTMLElement;

describe("rememberFocus", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  const rows = `
    <nav><button id="nav">Tree</button></nav>
    <main><div class="content">
      <button id="add">Add person</button>
      <ul id="list">
        <li><button id="a">Remove A</button></li>
        <li><button id="b">Remove B</button></li>
        <li><button id="c">Remove C</button></li>
      </ul>
      <button id="after" disabled>Later</button>
      <button id="last">Last</button>
    </div></main>`;

  it.each([
    ["is still there", () => {}, "b"],
    ["is gone: the next control", () => byId("b").closest("li")!.remove(), "c"],
    ["is disabled: the next control that takes focus", () => ((byId("b") as HTMLButtonElement).disabled = true), "c"],
    [
      "and every later one are gone: the one before",
      () => {
        byId("b").closest("li")!.remove();
        byId("c").closest("li")!.remove();
        byId("last").remove();
      },
      "a",
    ],
    [
      "and its whole view are gone: the first control of the redrawn view",
      () => (document.querySelector(".content")!.innerHTML = '<h2>People</h2><button id="fresh">Add person</button>'),
      "fresh",
    ],
  ])("gives focus back when the control %s", (_name, change, expected) => {
    page(rows);
    byId("b").focus();
    const back = rememberFocus();
    byId("nav").focus();
    change();
    expect(back!.restore()).toBe(true);
    expect(document.activeElement!.id).toBe(expected);
  });

  it("never returns into a dialog or the banner that is closing", () => {
    page(`
      <main><div class="content"><button id="opener">Edit person</button><button id="next">Add fact</button></div></main>
      <div role="alert"><button id="dismiss">Dismiss error</button></div>
      <div role="dialog"><input id="name" /></div>`);
    byId("opener").focus();
    const back = rememberFocus();
    byId("opener").remove();
    byId("name").focus();
    back!.restore();
    expect(document.activeElement!.id).toBe("next");
  });

  it("remembers nothing while focus is on the page body, and the content's first control can take it", () => {
    page(rows);
    expect(rememberFocus()).toBeNull();
    expect(focusPageContent()).toBe(true);
    expect(document.activeElement!.id).toBe("add");
  });
});
