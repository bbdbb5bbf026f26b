// The record editors of an open tree (person, relationship, source, Home person) and the state the
// People view keeps across view switches. The state lives with the frame so that it outlasts the
// reload after every change; any view opens the editors through the actions returned here.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { api, openFileDialog } from "../lib/api";
import { outcomeEvents } from "../lib/analytics";
import { useLatestRequest } from "../lib/useLatestRequest";
import { firstOf, quoted, type FocusTarget } from "../lib/focusAfterReload";
import type { Person } from "../lib/types";
import type { RunChangeOptions } from "../frame/changeRunner";
import type { DialogKey, Draft } from "../frame/types";
import {
  blankPerson,
  connectDraft,
  draftForSave,
  editableDraft,
  keepsLongTexts,
  withKeptTexts,
  type KeptTexts,
  emptyRelationshipDraft,
  emptySourceDraft,
  personChoiceLabel,
  placeSavedPerson,
  toPersonInput,
  type PersonDraft,
  type RelationshipDraft,
  type SourceDraft,
} from "./model";

type Setter<T> = Dispatch<SetStateAction<T>>;

/** People read at a time past the first two while looking for Connect's second person, and how far
 *  the search goes before it leaves the choice to the user (a file of thousands of "?" people). */
const connectWindow = 200;
const connectReadLimit = 2000;

/** Where focus goes after a person is saved: their profile's heading in People, their card on the
 *  canvas; elsewhere (nothing of theirs drawn) the control that opened the editor. */
function savedPersonStart(personId: string): FocusTarget {
  const id = quoted(personId);
  return () => {
    const people = document.querySelector<HTMLElement>('.content [data-focus-scope="people"]');
    if (people) {
      if (people.dataset.ready === "false") return null;
      const heading = people.querySelector<HTMLElement>(`.profile-card[data-person-id=${id}] [data-focus-fallback]`);
      if (heading) return heading;
    }
    return document.querySelector<HTMLElement>(`.content .tree-node[data-person-id=${id}] .tree-node-main`);
  };
}

/** What the editors need of the frame. */
export interface EditorFrame {
  /** The open tree, read at the moment of an action (not of the last render). */
  openTreeId(): string | null;
  isBusy(key: string): boolean;
  peopleList: Person[];
  /** `peopleList` holds every person of the open tree (not yet while a tree's core is being read;
   *  never for a tree opened by its outline). */
  everyoneListed?: boolean;
  /** The open tree was opened by its outline: its people are never all on the page, and the
   *  relationship dialog's defaults are read from the program. */
  byOutline?: boolean;
  setPeopleList: Setter<Person[]>;
  selectedPersonId: string | null;
  setSelectedPersonId: Setter<string | null>;
  setView(view: "people"): void;
  setOpenDialog: Setter<DialogKey | null>;
  reopenedDraft: { kind: Draft["kind"]; draft: unknown; variants?: string } | null;
  loadSources(treeId: string): unknown;
  runChange<T>(action: () => Promise<T>, label: string, options?: RunChangeOptions<T>): Promise<T | undefined>;
  keepDraft(
    treeId: string,
    kind: Draft["kind"],
    draft: unknown,
    variants?: string,
  ): (failure: unknown, activityId: number) => void;
  showError(error: unknown): void;
}

export interface PeopleEditors {
  personDraft: PersonDraft;
  setPersonDraft: Setter<PersonDraft>;
  variantsText: string;
  setVariantsText: Setter<string>;
  /** Some text of the person being edited is longer than a text typed anew may be: the editor shows
   *  its beginning and saves it whole unless it is changed. */
  showsPartOfLongTexts: boolean;
  relationshipDraft: RelationshipDraft;
  setRelationshipDraft: Setter<RelationshipDraft>;
  sourceDraft: SourceDraft;
  setSourceDraft: Setter<SourceDraft>;
  homeSearch: string;
  setHomeSearch: Setter<string>;
  peopleSearch: string;
  setPeopleSearch: Setter<string>;
  peopleFilterIds: string[] | null;
  setPeopleFilterIds: Setter<string[] | null>;
  openPersonEditor(person?: Person): Promise<void>;
  savePersonDraft(): void;
  /** Opens the relationship dialog with these values (an `id` corrects a stored relationship). */
  openRelationshipDialog(draft: RelationshipDraft): void;
  /** How the relationship dialog names the people it has met on a tree opened by its outline (name
   *  and life span, as `personChoiceLabel`), by id. */
  relationshipLabels: ReadonlyMap<string, string>;
  /** Keeps a person's label for the relationship dialog. */
  rememberPerson(person: Person): void;
  /** Opens the relationship dialog to connect this person to someone. */
  connectPerson(personId: string): void;
  saveRelationshipDraft(): void;
  openSourceDialog(): void;
  saveSourceDraft(): void;
  attachMedia(): Promise<void>;
  removeRelationship(relationshipId: string): void;
  openHomeDialog(): void;
  chooseHomePerson(personId: string): void;
  clearHomePerson(): void;
  /** Selects a person and shows the People view (the canvas's and the map's person links). */
  openPerson(personId: string): void;
  /** Shows only these people in the People view and selects the first (the map's place links). */
  viewPeople(personIds: string[]): void;
}

export function usePeopleEditors(frame: EditorFrame): PeopleEditors {
  const [personDraft, setPersonDraft] = useState<PersonDraft>(blankPerson);
  const [variantsText, setVariantsText] = useState("");
  const [keptTexts, setKeptTexts] = useState<KeptTexts>(() => editableDraft(blankPerson()).kept);
  const [relationshipDraft, setRelationshipDraft] = useState<RelationshipDraft>(emptyRelationshipDraft);
  const [sourceDraft, setSourceDraft] = useState<SourceDraft>(emptySourceDraft);
  const [homeSearch, setHomeSearch] = useState("");
  const [peopleSearch, setPeopleSearch] = useState("");
  const [peopleFilterIds, setPeopleFilterIds] = useState<string[] | null>(null);
  const everyoneListed = frame.everyoneListed ?? true;
  const listedNow = useRef(everyoneListed);
  listedNow.current = everyoneListed;
  // The person a Connect opened before everyone was listed: their second person is the first other
  // one of the list, chosen once the list is read, as it is at once when everyone is listed.
  const [connectWaiting, setConnectWaiting] = useState<string | null>(null);
  const [relationshipLabels, setRelationshipLabels] = useState<ReadonlyMap<string, string>>(() => new Map());
  const rememberPerson = (person: Person) => {
    const label = personChoiceLabel(person);
    setRelationshipLabels((labels) => (labels.get(person.id) === label ? labels : new Map(labels).set(person.id, label)));
  };
  const connectReads = useLatestRequest();
  // Chosen while drawing, so that no frame shows the list without it.
  if (connectWaiting !== null && everyoneListed) {
    const toId = connectDraft(connectWaiting, frame.peopleList).toId;
    setRelationshipDraft((draft) =>
      draft.fromId === connectWaiting && draft.toId === "" && !draft.id ? { ...draft, toId } : draft,
    );
    setConnectWaiting(null);
  }

  // A failed save's draft comes back into its editor when the frame reopens it.
  useEffect(() => {
    const reopened = frame.reopenedDraft;
    if (!reopened) return;
    if (reopened.kind === "person") {
      const editable = editableDraft(reopened.draft as PersonDraft);
      setPersonDraft(editable.draft);
      setKeptTexts(editable.kept);
      setVariantsText(reopened.variants ?? "");
    } else {
      setSourceDraft(reopened.draft as SourceDraft);
    }
  }, [frame.reopenedDraft]);

  /** The open tree when no change of it is running. */
  const idleTree = () => {
    const treeId = frame.openTreeId();
    return treeId && !frame.isBusy(treeId) ? treeId : null;
  };

  const openPersonEditor = async (person?: Person) => {
    const treeId = frame.openTreeId();
    if (!treeId) return;
    void frame.loadSources(treeId);
    let record: Person | null = null;
    if (person) {
      try {
        record = await api.getPerson(treeId, person.id);
      } catch (failure) {
        frame.showError(failure);
        return;
      }
    }
    const { draft, kept } = editableDraft(record ? toPersonInput(record) : blankPerson());
    setPersonDraft(draft);
    setKeptTexts(kept);
    setVariantsText(draft.variants.join(","));
    frame.setOpenDialog("person");
  };

  const savePersonDraft = () => {
    const treeId = idleTree();
    if (!treeId) return;
    const typed = variantsText;
    const input = withKeptTexts(draftForSave(personDraft, typed), keptTexts);
    frame.setOpenDialog(null);
    void frame.runChange(() => api.savePerson(treeId, input), input.id ? "Person updated" : "Person added", {
      treeId,
      onCommit: (saved) => {
        if (frame.openTreeId() !== treeId) return;
        // A list that holds only some of the tree's people is not made to look whole.
        if (listedNow.current) frame.setPeopleList((people) => placeSavedPerson(people, saved));
        frame.setSelectedPersonId(saved.id);
      },
      onError: frame.keepDraft(treeId, "person", input, typed),
      focusAfter: (saved, workedOn) => firstOf(savedPersonStart(saved.id), workedOn),
    });
  };

  const openRelationshipDialog = (draft: RelationshipDraft) => {
    setConnectWaiting(null);
    connectReads.outdate();
    setRelationshipLabels((labels) => (labels.size === 0 ? labels : new Map()));
    setRelationshipDraft(draft);
    frame.setOpenDialog("relationship");
  };

  /** Connect on a tree opened by its outline: the second person is the first one in name order
   *  other than the first and their namesakes, read from the program a window at a time from the
   *  list's start (namesakes stand together in name order). */
  const connectByWindow = async (personId: string) => {
    const treeId = frame.openTreeId();
    if (!treeId) return;
    openRelationshipDialog(connectDraft(personId, []));
    const latest = connectReads.begin();
    const current = () => latest() && frame.openTreeId() === treeId;
    try {
      const person = await api.getPerson(treeId, personId);
      if (!current()) return;
      rememberPerson(person);
      for (let offset = 0, size = 2; offset < connectReadLimit; offset += size, size = connectWindow) {
        const page = await api.listPeopleWindow(treeId, "", null, offset, size);
        if (!current()) return;
        const toId = connectDraft(personId, page.people, person.name).toId;
        const found = page.people.find((other) => other.id === toId);
        if (found) {
          rememberPerson(found);
          setRelationshipDraft((draft) =>
            draft.fromId === personId && draft.toId === "" && !draft.id ? { ...draft, toId } : draft,
          );
          return;
        }
        if (page.people.length < size) return;
      }
    } catch (failure) {
      if (latest()) frame.showError(failure);
    }
  };

  const saveRelationshipDraft = () => {
    const treeId = idleTree();
    if (!treeId) return;
    const draft = { ...relationshipDraft };
    frame.setOpenDialog(null);
    const { id, fromId, toId, kind, sourceId } = draft;
    if (id) {
      void frame.runChange(() => api.updateRelationship(treeId, id, fromId, toId, kind, sourceId), "Relationship updated", {
        treeId,
      });
    } else {
      void frame.runChange(() => api.addRelationship(treeId, fromId, toId, kind, sourceId), "Relationship added", {
        treeId,
      });
    }
  };

  const saveSourceDraft = () => {
    const treeId = idleTree();
    if (!treeId) return;
    const draft = { ...sourceDraft };
    frame.setOpenDialog(null);
    setSourceDraft(emptySourceDraft());
    void frame.runChange(() => api.addSource(treeId, draft), "Source added", {
      treeId,
      analytics: outcomeEvents("source_added"),
      onError: frame.keepDraft(treeId, "source", draft),
    });
  };

  const attachMedia = async () => {
    const treeId = frame.openTreeId();
    const personId = frame.selectedPersonId;
    if (!treeId || !personId) return;
    let path: unknown;
    try {
      path = await openFileDialog({ multiple: false });
    } catch (failure) {
      frame.showError(failure);
      return;
    }
    if (typeof path !== "string" || path === "") return;
    void frame.runChange(() => api.addAttachment(treeId, personId, path as string), "Media copied into this tree", {
      treeId,
      working: "Copying media…",
    });
  };

  const removeRelationship = (relationshipId: string) => {
    const treeId = frame.openTreeId();
    if (!treeId) return;
    void frame.runChange(() => api.removeRelationship(treeId, relationshipId), "Relationship removed");
  };

  const chooseHomePerson = (personId: string) => {
    const treeId = frame.openTreeId();
    if (!treeId) return;
    frame.setOpenDialog(null);
    void frame.runChange(() => api.setHomePerson(treeId, personId), "Home person updated", {
      treeId,
      onCommit: () => frame.setSelectedPersonId(personId),
    });
  };

  return {
    personDraft,
    setPersonDraft,
    variantsText,
    setVariantsText,
    showsPartOfLongTexts: keepsLongTexts(keptTexts),
    relationshipDraft,
    setRelationshipDraft,
    sourceDraft,
    setSourceDraft,
    homeSearch,
    setHomeSearch,
    peopleSearch,
    setPeopleSearch,
    peopleFilterIds,
    setPeopleFilterIds,
    openPersonEditor,
    savePersonDraft,
    openRelationshipDialog,
    relationshipLabels,
    rememberPerson,
    connectPerson: (personId) => {
      if (frame.byOutline) {
        void connectByWindow(personId);
        return;
      }
      openRelationshipDialog(connectDraft(personId, everyoneListed ? frame.peopleList : []));
      if (!everyoneListed) setConnectWaiting(personId);
    },
    saveRelationshipDraft,
    openSourceDialog: () => frame.setOpenDialog("source"),
    saveSourceDraft,
    attachMedia,
    removeRelationship,
    openHomeDialog: () => {
      setHomeSearch("");
      frame.setOpenDialog("home");
    },
    chooseHomePerson,
    clearHomePerson: () => {
      const treeId = frame.openTreeId();
      if (treeId) void frame.runChange(() => api.clearHomePerson(treeId), "Home person cleared");
    },
    openPerson: (personId) => {
      frame.setSelectedPersonId(personId);
      frame.setView("people");
    },
    viewPeople: (personIds) => {
      setPeopleFilterIds(personIds);
      frame.setSelectedPersonId(personIds[0] ?? null);
      frame.setView("people");
    },
  };
}
