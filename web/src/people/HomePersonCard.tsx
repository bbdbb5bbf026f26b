// The Settings page's card for the person who anchors the open tree.
import { Heart, Search } from "lucide-react";
import { Button } from "../components/ui";
import type { Person } from "../lib/types";
import "./people.css";

export function HomePersonCard(props: {
  homePersonId: string | null;
  peopleList: Person[];
  onChoose(): void;
  onClear(): void;
}) {
  const home = props.homePersonId;
  const name = home ? (props.peopleList.find((person) => person.id === home)?.name ?? "A selected person") : null;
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
