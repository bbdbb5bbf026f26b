import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { appVersion } from "../lib/credits";
import { AboutCard } from "./AboutCard";

afterEach(cleanup);

describe("about card", () => {
  it("shows the program's version and credits the data it ships with their licences", () => {
    render(<AboutCard />);
    const card = screen.getByRole("region", { name: "About Wendrake" });
    expect(appVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect(within(card).getByText(`Version ${appVersion}`)).toBeTruthy();
    // The data's makers are named in the card itself; every credit is under its disclosure.
    expect(card.querySelector(".about-data")?.textContent).toMatch(/GeoNames \(CC BY 4\.0\).*Natural Earth/);
    expect(within(card).getByText("Credits and licences").tagName).toBe("SUMMARY");
    const geonames = within(card).getByText("GeoNames").closest("li");
    expect(geonames?.textContent).toContain("CC BY 4.0");
    expect(within(card).getByText("Natural Earth").closest("li")?.textContent).toContain("Public domain");
    expect(within(card).getByText("Cormorant Garamond and Source Sans 3").closest("li")?.textContent).toContain(
      "SIL Open Font License",
    );
  });
});
