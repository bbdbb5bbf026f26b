// The Settings page's card for the person who anchors the open tree.
import { Heart, Search } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../components/ui";
import { api } from "../lib/api";
import type { Person } from "../lib/types";
import "./people.css";

export function HomePersonCard(props: {
  treeId: string;
  homePersonId: string | null;
  /** The tree core's people when the frame holds them; otherwise the Home person is read alone. */
  peopleList: Person[];
  treeDataVersion: number;
  onChoose(): void;
  onClear(): void;
}) {
  const home = props.homePersonId;
  const { treeId, treeDataVersion } = props;
  const listed = home ? props.peopleList.find((person) => person.id === home)?.name : undefined;
  const [read, setRead] = useState<{ key: string; name: string } | null>(null);
  const key = `${treeId}\u0000${treeDataVersion}\u0000${home}`;
  const unlisted = home !== null && listed === undefined;
  useEffect(() => {
    if (!unlisted || home === null) return;
    let asked = true;
    api.getPerson(treeId, home).then(
      (person) => {
        if (asked) setRead({ key, name: person.name });
      },
      () => {},
    );
    return () => {
      asked = false;
    };
  }, [treeId, home, unlisted, key]);
  // The name seen in the core a dialog had the frame hold stays once the frame lets go of it.
  const [seen, setSeen] = useState<{ key: string; name: string } | null>(null);
  if (listed !== undefined && (seen?.key !== key || seen.name !== listed)) setSeen({ key, name: listed });
  const seenName = seen && seen.key === key ? seen.name : undefined;
  const readName = read && read.key === key ? read.name : undefined;
  const name = home ? (listed ?? readName ?? seenName ?? "A selected person") : null;
  return (
    <aside className="home-person-card" aria-label="Home person">
      <span className="settings-icon">
        <Heart size={18} aria-hidden="true" />
      </span>
      <div className="home-person-card-text">
        <h2 className="small-heading">Home person</h2>
        <p className="settings-text">
          {name !== null ? `${name} anchors your tree.` : "Choose the person who should anchor your family tree."}
        </p>
      </div>
      <div className="settings-actions">
        <Button variant="outline" size="sm" onClick={props.onChoose}>
          <Search size={15} aria-hidden="true" />
          {home ? "Change Home person" : "Choose Home person"}
        </Button>
        {home && (
          <Button variant="ghost" size="sm" onClick={props.onClear}>
            Clear Home person
          </Button>
        )}
      </div>
    </aside>
  );
}
