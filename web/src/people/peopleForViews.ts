// What the other views may call of the People view's editors: they open a person or a link to edit,
// or search the list, from their own rows. The page's root hands these on beside the frame.
import type { Person } from "../lib/types";
import type { PeopleEditors } from "./editors";
import type { RelationshipDraft } from "./model";

export interface PeopleForViews {
  /** The People view's state and the person, relationship, source and Home person editors. */
  peopleEditors: PeopleEditors;
  openPersonEditor(person?: Person): void;
  setRelationshipDraft(draft: RelationshipDraft): void;
  setPeopleSearch(text: string): void;
}
