// "Connect" on a suggested record: opens the relationship dialog from that person. On a tree read
// whole the dialog's second person is the first other listed one, chosen once everyone is listed;
// on a tree opened by its outline the people's editors read that person from the program.
import { useEffect, useState } from "react";
import type { FrameForViews } from "../frame/FrameForViews";
import type { Person } from "../lib/types";
import type { PeopleForViews } from "../people/peopleForViews";

export type ConnectPersonFrame = Pick<FrameForViews, "peopleList" | "treeOutline" | "setSelectedPersonId" | "setOpenDialog"> &
  Pick<PeopleForViews, "peopleEditors" | "setRelationshipDraft">;

/** The handler of a record's "Connect"; `everyoneListed` says whether frame.peopleList is whole yet. */
export function useConnectPerson(frame: ConnectPersonFrame, everyoneListed: boolean): (person: Person) => void {
  const { peopleList } = frame;
  // The person a "Connect" was asked for before everyone was listed: the dialog's second person is
  // chosen once they are, as it is at once otherwise.
  const [connectWaiting, setConnectWaiting] = useState<string | null>(null);
  const setRelationshipDraft = frame.peopleEditors.setRelationshipDraft;
  useEffect(() => {
    if (!connectWaiting || !everyoneListed) return;
    const toId = peopleList.find((p) => p.id !== connectWaiting)?.id ?? "";
    setRelationshipDraft((draft) =>
      !draft.id && draft.fromId === connectWaiting && draft.toId === "" ? { ...draft, toId } : draft,
    );
    setConnectWaiting(null);
  }, [connectWaiting, everyoneListed, peopleList, setRelationshipDraft]);

  return (person: Person) => {
    frame.setSelectedPersonId(person.id);
    // A tree opened by its outline: the dialog reads its second person from the program.
    if (frame.treeOutline) {
      frame.peopleEditors.connectPerson(person.id);
      return;
    }
    frame.setRelationshipDraft({
      fromId: person.id,
      toId: everyoneListed ? (peopleList.find((p) => p.id !== person.id)?.id ?? "") : "",
      kind: "biological_parent",
      sourceId: null,
    });
    if (!everyoneListed) setConnectWaiting(person.id);
    frame.setOpenDialog("relationship");
  };
}
