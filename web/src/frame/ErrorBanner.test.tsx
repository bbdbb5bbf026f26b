import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ErrorBanner } from "./ErrorBanner";
import { useFrameMessages } from "./useFrameMessages";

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

  it("hands focus to the next control when the one that failed has gone by the dismissal", () => {
    let reload = () => {};
    function Queue() {
      const [message, setMessage] = useState("");
      const [rows, setRows] = useState(["Ada", "Bert", "Cara"]);
      reload = () => setRows((all) => all.filter((row) => !message.startsWith(row)));
      return (
        <main>
          <ErrorBanner message={message} onDismiss={() => setMessage("")} />
          <div className="content">
            {rows.map((name) => (
              <button key={name} type="button" onClick={() => setMessage(`${name} was merged meanwhile`)}>
                Merge {name}
              </button>
            ))}
          </div>
        </main>
      );
    }
    render(<Queue />);
    const bert = screen.getByRole("button", { name: "Merge Bert" });
    bert.focus();
    fireEvent.click(bert);
    expect(document.activeElement).toBe(screen.getByRole("alert"));
    // The view draws itself again without the row while the banner is up.
    act(() => reload());
    expect(screen.queryByRole("button", { name: "Merge Bert" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Merge Cara" }));
  });

  it("leaves focus in a text field the user is typing in", () => {
    render(<Page />);
    const field = screen.getByLabelText("Name");
    field.focus();
    fireEvent.change(field, { target: { value: "A" } });
    expect(screen.getByRole("alert").textContent).toContain("Name is required");
    expect(document.activeElement).toBe(field);
  });

  it("puts a refusal repeated word for word up again as a new alert", () => {
    function Framed() {
      const messages = useFrameMessages();
      return (
        <>
          <ErrorBanner
            key={messages.errorShown}
            message={messages.errorMessage}
            onDismiss={() => messages.setErrorMessage("")}
          />
          <button type="button" onClick={() => messages.setErrorMessage("This tree is still saving.")}>
            Save
          </button>
        </>
      );
    }
    render(<Framed />);
    const save = screen.getByRole("button", { name: "Save" });
    save.focus();
    fireEvent.click(save);
    const first = screen.getByRole("alert");
    save.focus();
    fireEvent.click(save);
    const second = screen.getByRole("alert");
    expect(second).not.toBe(first);
    expect(first.isConnected).toBe(false);
    expect(document.activeElement).toBe(second);
  });
});
