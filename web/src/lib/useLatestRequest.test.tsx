import { render } from "@testing-library/react";
import { expect, it } from "vitest";
import { latestRequests, useLatestRequest, type LatestRequest } from "./useLatestRequest";

it("keeps only the latest request current, whatever order the answers come back in", () => {
  const requests = latestRequests();
  const first = requests.begin();
  expect(first()).toBe(true);
  const second = requests.begin();
  const third = requests.begin();
  // Each later start outdates the earlier ones for good, asked before or after the later answer.
  expect([first(), second(), third()]).toEqual([false, false, true]);
  expect([third(), second(), first()]).toEqual([true, false, false]);
});

it("outdates every request started so far without starting one, and starts afresh after", () => {
  const requests = latestRequests();
  const before = requests.begin();
  requests.outdate();
  expect(before()).toBe(false);
  const after = requests.begin();
  expect([before(), after()]).toEqual([false, true]);
});

it("follows the latest request without being one, until another starts or all are outdated", () => {
  const requests = latestRequests();
  const load = requests.begin();
  const following = requests.current();
  // Looking does not outdate the request it follows.
  expect([load(), following()]).toEqual([true, true]);
  requests.begin();
  expect(following()).toBe(false);
  const next = requests.current();
  requests.outdate();
  expect(next()).toBe(false);
});

it("keeps requests of separate owners apart", () => {
  const map = latestRequests();
  const list = latestRequests();
  const fromMap = map.begin();
  list.begin();
  list.outdate();
  expect(fromMap()).toBe(true);
});

it("keeps one tracker across a component's redraws, and a new one for each component", () => {
  const seen: LatestRequest[] = [];
  function Probe({ label }: { label: string }) {
    seen.push(useLatestRequest());
    return <span>{label}</span>;
  }
  const { rerender } = render(<Probe label="a" />);
  const started = seen[0].begin();
  rerender(<Probe label="b" />);
  expect(seen.length).toBeGreaterThan(1);
  expect(new Set(seen).size).toBe(1);
  // The redraw did not outdate what was started before it.
  expect(started()).toBe(true);
  render(<Probe label="c" />);
  expect(seen.at(-1)).not.toBe(seen[0]);
});
