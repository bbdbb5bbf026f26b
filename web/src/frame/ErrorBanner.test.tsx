import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ErrorBanner } from "./ErrorBanner";

afterEach(cleanup);

function Page() {
  const [message, setMessage] = useState("");
  return (
    <>
      <ErrorBanner message={message} onDismiss={() => setMessage("")} />
      <button type="button" onClick={() => setMessage("Tree changed. Review this suggestion again.")}>
        Apply
      </button>
      <input aria-label="Name" onChange={() => setMessage("Name is required")} />
    </>
  );
}

describe("error banner", () => {
  it("takes focus from the clicked control once and gives it back when dismissed", () => {
    render(<Page />);
    const apply = screen.getByRole("button", { name: "Apply" });
    apply.focus();
    fireEvent.click(apply);
    const banner = screen.getByRole("alert");
    expect(document.activeElement).toBe(banner);
    apply.focus();
    fireEvent.click(apply);
    expect(document.activeElement).toBe(apply);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(document.activeElement).toBe(apply);
  });

  it("leaves focus in a text field the user is typing in", () => {
    render(<Page />);
    const field = screen.getByLabelText("Name");
    field.focus();
    fireEvent.change(field, { target: { value: "A" } });
    expect(screen.getByRole("alert").textContent).toContain("Name is required");
    expect(document.activeElement).toBe(field);
  });
});
