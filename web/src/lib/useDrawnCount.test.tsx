import { act, render } from "@testing-library/react";
import { useState } from "react";
import { expect, it } from "vitest";
import { useDrawnCount } from "./useDrawnCount";

it("draws a grown list a screenful first and then whole, and a shrunk list whole at once", () => {
  const drawn: number[] = [];
  let setTotal: (total: number) => void = () => {};
  function List() {
    const [total, set] = useState(0);
    setTotal = set;
    drawn.push(useDrawnCount(total, 10));
    return null;
  }
  render(<List />);
  act(() => setTotal(100));
  expect(drawn).toEqual([0, 10, 100]);
  drawn.length = 0;
  // Every render of a shrunk list, the background one included, draws it whole.
  act(() => setTotal(50));
  expect([...new Set(drawn)]).toEqual([50]);
  drawn.length = 0;
  act(() => setTotal(4));
  expect([...new Set(drawn)]).toEqual([4]);
});
