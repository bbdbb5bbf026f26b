// A choice of one person of a tree too large to list on the page: a field that searches names and
// alternate names as the user types and offers the first matches, found by the program.
import { useEffect, useEffectEvent, useId, useState, type KeyboardEvent, type ReactNode, type Ref } from "react";
import { Input } from "../components/ui";
import { joinClasses } from "../lib/format";
import type { Person } from "../lib/types";
import { homeResultLimit, homeResultLine } from "./model";
import { usePeopleSearch, type PeopleFound } from "./usePeopleSearch";
import "./people.css";

export interface PersonPickerProps {
  treeId: string;
  /** The chosen person's id; "" while nobody is chosen. */
  value: string;
  /** The chosen person as the closed field shows them, name and life span (`personChoiceLabel`;
   *  "" while it is being read). */
  valueLabel: string;
  onChoose(person: Person): void;
  /** Told when the list opens and closes: while it is open, the field shows what is typed, not the
   *  person chosen, so nothing may be done with that choice. */
  onOpenChange?(open: boolean): void;
  /** Only these people may be chosen (null for anyone). */
  within?: readonly string[] | null;
  /** These people are never offered. */
  leaveOut?: readonly string[] | null;
  placeholder?: string;
  "aria-labelledby"?: string;
  inputRef?: Ref<HTMLInputElement>;
  onError?(failure: unknown): void;
}

export function moreMatchesText(shown: number, total: number): string {
  return `Showing ${shown.toLocaleString("en")} of ${total.toLocaleString("en")} matches. Type more of the name to narrow them.`;
}

/**
 * A combobox whose list holds the first matches of what is typed (everyone in name order before
 * anything is). Up and Down move through the list, opening it; Enter or a click chooses; Escape
 * closes the list and keeps the person chosen; Tab leaves it. Closed, it shows the chosen person.
 */
export function PersonPicker(props: PersonPickerProps) {
  const listId = useId();
  // What the user typed since the list opened; null while it is closed.
  const [typed, setTyped] = useState<string | null>(null);
  // The option moved to, among the matches of one answer: a new answer starts again from none.
  const [moved, setMoved] = useState<{ index: number; among: PeopleFound | null }>({ index: -1, among: null });
  const open = typed !== null;
  // Reports follow the list's state, not the callback's identity; a field taken away is closed.
  const reportOpen = useEffectEvent((isOpen: boolean) => props.onOpenChange?.(isOpen));
  useEffect(() => {
    reportOpen(open);
  }, [open]);
  useEffect(() => () => reportOpen(false), []);
  const { found, searching } = usePeopleSearch(
    open
      ? { treeId: props.treeId, search: typed, within: props.within, leaveOut: props.leaveOut, limit: homeResultLimit }
      : null,
    props.onError,
  );
  const results = found?.people ?? [];
  const active = moved.among === found ? moved.index : -1;
  const setActive = (index: number) => setMoved({ index, among: found });
  const activeId = open && active >= 0 && active < results.length ? `${listId}-${active}` : undefined;

  // The option moved to by keys is scrolled into the list's view.
  useEffect(() => {
    if (activeId !== undefined) document.getElementById(activeId)?.scrollIntoView?.({ block: "nearest" });
  }, [activeId]);

  const openWith = (text: string) => {
    setTyped(text);
    setActive(-1);
  };
  const close = () => {
    setTyped(null);
    setActive(-1);
  };
  const choose = (person: Person) => {
    close();
    props.onChoose(person);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp": {
        event.preventDefault();
        if (!open) {
          openWith("");
          return;
        }
        if (results.length === 0) return;
        const step = event.key === "ArrowDown" ? 1 : -1;
        setActive(Math.min(results.length - 1, Math.max(0, active < 0 && step < 0 ? results.length - 1 : active + step)));
        return;
      }
      case "Enter":
        if (!open) return;
        event.preventDefault();
        if (activeId !== undefined) choose(results[active]);
        return;
      case "Escape":
        // The dialog around it stays open: it is told not to close while the list is open.
        if (open) close();
        return;
    }
  };

  return (
    <div className="person-picker">
      <Input
        ref={props.inputRef}
        role="combobox"
        aria-labelledby={props["aria-labelledby"]}
        aria-autocomplete="list"
        aria-expanded={open}
        aria-controls={listId}
        aria-activedescendant={activeId}
        aria-busy={open && searching}
        autoComplete="off"
        spellCheck={false}
        placeholder={props.placeholder ?? "Type a name to search"}
        value={typed ?? props.valueLabel}
        onChange={(event) => openWith(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={close}
        onFocus={(event) => event.currentTarget.select()}
      />
      <div className="person-picker-popup" hidden={!open}>
        <ul id={listId} role="listbox" className="person-picker-list" aria-label="Matching people">
          {open &&
            results.map((person, index) => (
              <li
                key={person.id}
                id={`${listId}-${index}`}
                role="option"
                aria-selected={index === active}
                className={joinClasses("person-picker-option", person.id === props.value && "is-chosen")}
                // The field keeps the focus: the click chooses.
                onMouseDown={(event) => event.preventDefault()}
                onMouseMove={() => index !== active && setActive(index)}
                onClick={() => choose(person)}
              >
                <strong>{person.name || "Unnamed person"}</strong>
                <small>{homeResultLine(person)}</small>
              </li>
            ))}
        </ul>
        {open && found !== null && (
          <p className="person-picker-note" role="status">
            {found.total === 0 || (found.total === null && results.length === 0)
              ? "No one matches this name."
              : found.total === null
                ? `Showing the first ${results.length.toLocaleString("en")} matches. Type more of the name to narrow them.`
                : found.total > results.length
                  ? moreMatchesText(results.length, found.total)
                  : ""}
          </p>
        )}
      </div>
    </div>
  );
}

/** A field for a picker: its label names the picker's field through `aria-labelledby`. */
export function PickerField(props: { label: ReactNode; labelClassName?: string; children: (labelId: string) => ReactNode }) {
  const labelId = useId();
  return (
    <div className="field">
      <span className={props.labelClassName} id={labelId}>
        {props.label}
      </span>
      {props.children(labelId)}
    </div>
  );
}
