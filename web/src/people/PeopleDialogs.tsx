// The person, relationship, source and Home person dialogs of the open tree.
import { LoaderCircle, Plus, Trash2 } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type ReactNode, type RefObject } from "react";
import { Button, Dialog, DialogDescription, DialogPanel, DialogTitle, Input, Textarea } from "../components/ui";
import type { Person, Relationship, Source } from "../lib/types";
import type { DialogKey } from "../frame/types";
import type { PeopleEditors } from "./editors";
import {
  blankFact,
  factKinds,
  homePersonMatches,
  homeResultLimit,
  homeResultLine,
  personChoiceLabel,
  personChoiceLabels,
  relationshipKindLabels,
  sourceChoiceLabel,
  upperFirst,
  type FactRow,
  type SourceDraft,
} from "./model";
import { PersonPicker, PickerField } from "./PersonPicker";
import { MoreShown, usePartShown } from "./PartShown";
import { usePeopleSearch } from "./usePeopleSearch";
import { useRecordsAround } from "../frame/recordsAround";
import "./people.css";

/** Facts of the person dialog drawn at first, and at each press of its button. */
export const editorFactPart = 50;

export interface PeopleDialogsProps {
  editors: PeopleEditors;
  openDialog: DialogKey | null;
  setOpenDialog(dialog: DialogKey | null): void;
  peopleList: Person[];
  /** The tree's relationships, which tell apart people whose names and dates are the same. */
  relationshipList?: Relationship[];
  /** False while the tree's people are still being read for the pickers (the list is then empty).
   *  A tree opened by its outline (`byOutline`) never lists them: its pickers search. */
  everyoneListed?: boolean;
  sourceList: Source[];
  /** A change of the open tree is saving. */
  treeSaving: boolean;
  /** The open tree, opened by its outline when `byOutline`: its people are then searched, not listed. */
  treeId?: string;
  byOutline?: boolean;
  treeDataVersion?: number;
  onError?(failure: unknown): void;
}

function Field({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
    </label>
  );
}

/** The tree's sources to cite, each told apart from others of its title by its citation or address. */
export function SourceOptions({ sources }: { sources: Source[] }) {
  return (
    <>
      <option value="">No cited source yet</option>
      {sources.map((source) => (
        <option key={source.id} value={source.id}>
          {sourceChoiceLabel(source)}
        </option>
      ))}
    </>
  );
}

const focusOnOpen = (ref: RefObject<HTMLInputElement | null>) => (event: Event) => {
  event.preventDefault();
  ref.current?.focus();
};

export function PeopleDialogs(props: PeopleDialogsProps) {
  const { editors, everyoneListed = true } = props;
  const nameField = useRef<HTMLInputElement>(null);
  const homeField = useRef<HTMLInputElement>(null);
  const pickers = usePeoplePickers(everyoneListed);
  const byOutline = props.byOutline === true && props.treeId !== undefined;
  const treeId = props.treeId ?? "";
  const homeFound = usePeopleSearch(
    byOutline && props.openDialog === "home" ? { treeId, search: editors.homeSearch, limit: homeResultLimit } : null,
    props.onError,
  );
  const labels = useRelationshipLabels(
    byOutline && props.openDialog === "relationship",
    treeId,
    props.treeDataVersion ?? 0,
    editors,
    props.onError,
  );
  // Worked out only while the dialog is open: a pass over a whole tree on every redraw of the frame
  // slows it down.
  const relationshipOpen = props.openDialog === "relationship";
  const peopleLabels = useMemo(
    () => (relationshipOpen && !byOutline ? personChoiceLabels(props.peopleList, props.relationshipList ?? []) : null),
    [relationshipOpen, byOutline, props.peopleList, props.relationshipList],
  );
  // The ends whose search list is open: their fields show what is typed, not the person chosen.
  const [searching, setSearching] = useState<ReadonlySet<"from" | "to">>(() => new Set());
  const setEndSearching = (side: "from" | "to", open: boolean) =>
    setSearching((ends) => {
      if (ends.has(side) === open) return ends;
      const next = new Set(ends);
      if (open) next.add(side);
      else next.delete(side);
      return next;
    });
  const close = (open: boolean) => {
    if (!open) props.setOpenDialog(null);
  };
  const cancel = () => props.setOpenDialog(null);

  const person = editors.personDraft;
  // A person of thousands of facts opens at once; facts added here are drawn wherever they fall.
  const shownFacts = usePartShown(person.facts.length, editorFactPart, `${props.openDialog}:${person.id ?? ""}`);
  const drawnFact = (fact: FactRow, index: number) => index < shownFacts.shown || !fact.id;
  const setFact = (index: number, patch: Partial<FactRow>) =>
    editors.setPersonDraft((draft) => ({
      ...draft,
      facts: draft.facts.map((fact, i) => (i === index ? { ...fact, ...patch } : fact)),
    }));
  const removeFact = (index: number) =>
    editors.setPersonDraft((draft) => ({ ...draft, facts: draft.facts.filter((_, i) => i !== index) }));

  const relationship = editors.relationshipDraft;
  const source = editors.sourceDraft;
  const setSourceField = (key: keyof SourceDraft, value: string) =>
    editors.setSourceDraft((draft) => ({ ...draft, [key]: value }));

  // Either end of the relationship: the tree's people in a list, or searched for on a tree too
  // large to list.
  const personField = (side: "from" | "to", label: string) => {
    const end = side === "from" ? "fromId" : "toId";
    const value = relationship[end];
    return byOutline ? (
      <PickerField label={label} labelClassName="field-label">
        {(labelId) => (
          <PersonPicker
            treeId={treeId}
            aria-labelledby={labelId}
            value={value}
            valueLabel={labels(value)}
            onChoose={(chosen) => {
              editors.rememberPerson(chosen);
              editors.setRelationshipDraft((draft) => ({ ...draft, [end]: chosen.id }));
            }}
            onOpenChange={(open) => setEndSearching(side, open)}
            onError={props.onError}
          />
        )}
      </PickerField>
    ) : (
      <Field label={label}>
        <select
          key={pickers.key}
          {...pickers.props(side)}
          className="select"
          aria-busy={!everyoneListed}
          value={value}
          onChange={(e) => editors.setRelationshipDraft((draft) => ({ ...draft, [end]: e.target.value }))}
        >
          <PeopleOptions people={props.peopleList} labels={peopleLabels} value={value} />
        </select>
      </Field>
    );
  };

  return (
    <>
      <Dialog open={props.openDialog === "person"} onOpenChange={close}>
        <DialogPanel className="person-dialog w-[740px]" onOpenAutoFocus={focusOnOpen(nameField)}>
          <DialogTitle className="dialog-title">{person.id ? "Edit person" : "Add a person"}</DialogTitle>
          <DialogDescription className="dialog-description">
            Keep uncertainty visible. Approximate, before, and after dates can be written as they appear in your evidence.
          </DialogDescription>
          {editors.showsPartOfLongTexts && (
            <p className="field-hint" role="note">
              Some of this person&apos;s texts are longer than a text typed anew may be, and only their beginning is shown here.
              Each is kept whole unless you change it; a text you change keeps what is shown.
            </p>
          )}
          <Field label="Name">
            <Input
              ref={nameField}
              value={person.name}
              onChange={(e) => editors.setPersonDraft((draft) => ({ ...draft, name: e.target.value }))}
            />
          </Field>
          <Field
            label={
              <>
                Other names <span className="field-hint">· comma separated</span>
              </>
            }
          >
            <Input
              value={editors.variantsText}
              placeholder="Maiden name, spelling variants"
              onChange={(e) => editors.setVariantsText(e.target.value)}
            />
          </Field>
          <div className="person-dialog-pair">
            <Field label="Living status">
              <select
                className="select"
                value={person.livingStatus}
                onChange={(e) => editors.setPersonDraft((draft) => ({ ...draft, livingStatus: e.target.value }))}
              >
                <option value="unknown">Unknown</option>
                <option value="deceased">Deceased</option>
                <option value="living">Living</option>
              </select>
            </Field>
            <Field label="Sex recorded in source">
              <Input
                value={person.sex}
                placeholder="M, F, X, U, or source wording"
                onChange={(e) => editors.setPersonDraft((draft) => ({ ...draft, sex: e.target.value }))}
              />
            </Field>
          </div>
          <div className="facts-divider">
            <span>FACTS &amp; EVENTS</span>
            <Button
              variant="ghost"
              size="sm"
              onClick={() => editors.setPersonDraft((draft) => ({ ...draft, facts: [...draft.facts, blankFact("other")] }))}
            >
              <Plus size={14} aria-hidden="true" />
              Add fact
            </Button>
          </div>
          {person.facts.map((fact, index) => {
            if (!drawnFact(fact, index)) return null;
            const name = `Fact ${index + 1}`;
            return (
              <div className="fact-editor" key={index}>
                <div className="fact-editor-row">
                  <select
                    className="select"
                    aria-label={`${name} type`}
                    value={fact.kind}
                    onChange={(e) => setFact(index, { kind: e.target.value })}
                  >
                    {/* A stored kind outside the list stays selectable so that a save keeps it. */}
                    {!(factKinds as readonly string[]).includes(fact.kind) && (
                      <option value={fact.kind}>{upperFirst(fact.kind)}</option>
                    )}
                    {factKinds.map((kind) => (
                      <option key={kind} value={kind}>
                        {upperFirst(kind)}
                      </option>
                    ))}
                  </select>
                  <Button variant="ghost" size="icon" aria-label={`Remove fact ${index + 1}`} onClick={() => removeFact(index)}>
                    <Trash2 size={15} aria-hidden="true" />
                  </Button>
                </div>
                <div className="fact-editor-row">
                  <Input
                    aria-label={`${name} date`}
                    placeholder="Date: exact, about, before…"
                    value={fact.dateText}
                    onChange={(e) => setFact(index, { dateText: e.target.value })}
                  />
                  <Input
                    aria-label={`${name} place`}
                    placeholder="Place"
                    value={fact.place}
                    onChange={(e) => setFact(index, { place: e.target.value })}
                  />
                </div>
                {/* Imported details often run over several lines (a register's name, then its entry): a
                    one-line field would join them on the first key pressed in it. */}
                <Textarea
                  className="fact-detail"
                  aria-label={`${name} detail`}
                  placeholder="Details or uncertainty"
                  rows={Math.min(6, fact.detail.split("\n").length)}
                  value={fact.detail}
                  onChange={(e) => setFact(index, { detail: e.target.value })}
                />
                <select
                  className="select"
                  aria-label={`${name} source`}
                  value={fact.sourceId ?? ""}
                  onChange={(e) => setFact(index, { sourceId: e.target.value || null })}
                >
                  <SourceOptions sources={props.sourceList} />
                </select>
              </div>
            );
          })}
          <MoreShown
            shown={person.facts.filter(drawnFact).length}
            total={person.facts.length}
            part={editorFactPart}
            noun="facts"
            onMore={shownFacts.more}
          />
          <Field label="Research notes">
            <Textarea
              value={person.notes}
              onChange={(e) => editors.setPersonDraft((draft) => ({ ...draft, notes: e.target.value }))}
            />
          </Field>
          <div className="dialog-actions">
            <Button variant="outline" onClick={cancel}>
              Cancel
            </Button>
            <Button disabled={props.treeSaving || person.name.trim() === ""} onClick={editors.savePersonDraft}>
              Save person
            </Button>
          </div>
        </DialogPanel>
      </Dialog>

      <Dialog open={props.openDialog === "relationship"} onOpenChange={close}>
        <DialogPanel>
          <DialogTitle className="dialog-title">{relationship.id ? "Correct relationship" : "Connect two people"}</DialogTitle>
          <DialogDescription className="dialog-description">
            Choose the relationship as it is supported by your evidence.
          </DialogDescription>
          {!byOutline && !everyoneListed && <LoadingPeople />}
          {personField("from", "First person")}
          <Field label="Relationship">
            <select
              className="select"
              value={relationship.kind}
              onChange={(e) => editors.setRelationshipDraft((draft) => ({ ...draft, kind: e.target.value }))}
            >
              {relationshipKindLabels.map(([kind, label]) => (
                <option key={kind} value={kind}>
                  {label}
                </option>
              ))}
            </select>
          </Field>
          {personField("to", `Second person ${relationship.kind.endsWith("_parent") ? "(child)" : ""}`.trimEnd())}
          <Field label="Supporting source">
            <select
              className="select"
              value={relationship.sourceId ?? ""}
              onChange={(e) => editors.setRelationshipDraft((draft) => ({ ...draft, sourceId: e.target.value || null }))}
            >
              <SourceOptions sources={props.sourceList} />
            </select>
          </Field>
          <div className="dialog-actions">
            <Button variant="outline" onClick={cancel}>
              Cancel
            </Button>
            <Button
              disabled={
                props.treeSaving ||
                (byOutline ? relationship.fromId === "" || searching.size > 0 : !everyoneListed) ||
                relationship.toId === "" ||
                relationship.fromId === relationship.toId
              }
              onClick={editors.saveRelationshipDraft}
            >
              {relationship.id ? "Save relationship" : "Add relationship"}
            </Button>
          </div>
        </DialogPanel>
      </Dialog>

      <Dialog open={props.openDialog === "source"} onOpenChange={close}>
        <DialogPanel>
          <DialogTitle className="dialog-title">Add a source</DialogTitle>
          <DialogDescription className="dialog-description">
            A source can be cited by any fact or relationship in this tree.
          </DialogDescription>
          {(["title", "url", "citation", "notes"] as const).map((key) => (
            <label className="field" key={key} htmlFor={`source-${key}`}>
              <span className="field-label">{upperFirst(key)}</span>
              <Input id={`source-${key}`} value={source[key]} onChange={(e) => setSourceField(key, e.target.value)} />
            </label>
          ))}
          <div className="dialog-actions">
            <Button variant="outline" onClick={cancel}>
              Cancel
            </Button>
            <Button disabled={props.treeSaving || source.title.trim() === ""} onClick={editors.saveSourceDraft}>
              Save source
            </Button>
          </div>
        </DialogPanel>
      </Dialog>

      <Dialog open={props.openDialog === "home"} onOpenChange={close}>
        <DialogPanel onOpenAutoFocus={focusOnOpen(homeField)}>
          <DialogTitle className="dialog-title">Choose Home person</DialogTitle>
          <DialogDescription className="dialog-description">
            Search names and aliases, then choose the person who should anchor your tree.
          </DialogDescription>
          <Field label="Find a person">
            <Input
              ref={homeField}
              value={editors.homeSearch}
              placeholder="Name or alternate name"
              onChange={(e) => editors.setHomeSearch(e.target.value)}
            />
          </Field>
          {!byOutline && !everyoneListed && <LoadingPeople />}
          <div className="home-person-results" aria-busy={byOutline ? homeFound.searching : !everyoneListed}>
            {/* Matched only while the dialog is open: a pass over a whole tree on every redraw of the frame
                slows its opening. A tree opened by its outline is searched by the program. */}
            {(byOutline
              ? (homeFound.found?.people ?? [])
              : props.openDialog === "home"
                ? homePersonMatches(props.peopleList, editors.homeSearch)
                : []
            ).map((candidate) => (
              <button
                type="button"
                key={candidate.id}
                className="home-person-result"
                onClick={() => editors.chooseHomePerson(candidate.id)}
              >
                <strong>{candidate.name}</strong>
                <small>{homeResultLine(candidate)}</small>
              </button>
            ))}
          </div>
          <div className="dialog-actions">
            <Button variant="outline" onClick={cancel}>
              Cancel
            </Button>
          </div>
        </DialogPanel>
      </Dialog>
    </>
  );
}

/**
 * How the relationship dialog names its two people on a tree opened by its outline: as it met them
 * (the defaults' read, a choice), else as read around the two people.
 */
function useRelationshipLabels(
  open: boolean,
  treeId: string,
  version: number,
  editors: PeopleEditors,
  onError?: (failure: unknown) => void,
): (personId: string) => string {
  const { fromId, toId } = editors.relationshipDraft;
  const known = editors.relationshipLabels;
  const unknown = open ? [fromId, toId].filter((id) => id !== "" && !known.has(id)) : [];
  const around = useRecordsAround(treeId, unknown.length > 0 ? unknown : null, version, {}, onError);
  return (personId) => {
    const label = known.get(personId);
    if (label !== undefined) return label;
    const person = around?.people.find((other) => other.id === personId);
    return person ? personChoiceLabel(person) : "";
  };
}

function LoadingPeople() {
  return (
    <p className="quiet-status" role="status">
      <LoaderCircle className="spin" size={14} aria-hidden="true" /> Loading people…
    </p>
  );
}

/**
 * Every person of the tree; while the draft names nobody (a tree of one person has no second
 * person), an empty first entry keeps the selection honest instead of showing someone unchosen.
 */
/**
 * The relationship dialog's two pickers of every person. While a large tree's people are read they
 * list none; once everyone is listed they are drawn afresh rather than filled in place, which the
 * browser does option by option (minutes for hundreds of thousands of people). The picker that had
 * the focus keeps it.
 */
function usePeoplePickers(everyoneListed: boolean) {
  const fields = { from: useRef<HTMLSelectElement>(null), to: useRef<HTMLSelectElement>(null) };
  const focused = useRef<"from" | "to" | null>(null);
  useLayoutEffect(() => {
    const field = focused.current && fields[focused.current].current;
    if (everyoneListed && field && (document.activeElement === null || document.activeElement === document.body)) {
      field.focus();
    }
    // Only the moment the people come in matters; the refs are the same objects every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the people coming in moves the focus
  }, [everyoneListed]);
  return {
    key: everyoneListed ? "everyone" : "loading",
    props: (side: "from" | "to") => ({
      ref: fields[side],
      onFocus: () => {
        focused.current = side;
      },
      // A field taken away while focused may be told so with nowhere for the focus to go: it is kept.
      onBlur: (event: FocusEvent) => {
        if (event.relatedTarget !== null && focused.current === side) focused.current = null;
      },
    }),
  };
}

function PeopleOptions({
  people,
  labels,
  value,
}: {
  people: Person[];
  labels: ReadonlyMap<string, string> | null;
  value: string;
}) {
  return (
    <>
      {value === "" && <option value="" />}
      {people.map((person) => (
        <option key={person.id} value={person.id}>
          {labels?.get(person.id) ?? personChoiceLabel(person)}
        </option>
      ))}
    </>
  );
}
