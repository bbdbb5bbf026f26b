// What the review and cleanup views hand over to the person editor, the relationship dialog and
// the People view. The frame offers them once those pieces are in place; until then the buttons
// that need them do nothing.
import type { Person } from "../lib/types";

export interface RelationshipDraft {
  id?: string;
  fromId: string;
  toId: string;
  kind: string;
  sourceId: string | null;
}

export interface FrameHandOffs {
  openPersonEditor?: (person?: Person) => void;
  setRelationshipDraft?: (draft: RelationshipDraft) => void;
  setPeopleSearch?: (text: string) => void;
}
