// Records as the page's tests write them: a person with nothing filled in but what a test gives.
import type { Person } from "../lib/types";

export const person = (id: string, name: string, extra: Partial<Person> = {}): Person => ({
  id,
  name,
  variants: [],
  notes: "",
  livingStatus: "unknown",
  sex: "",
  facts: [],
  ...extra,
});
