// A card's picture: the person's portrait, or the generic figure of their kind.
import { useState } from "react";
import type { Person, Portrait } from "../lib/types";
import { genericAvatarIcons } from "./genericAvatars";
import { avatarKind } from "./layout";

export function TreeNodeImage({ person, portrait }: { person: Person; portrait: Portrait | undefined }) {
  // A file that is a picture only by its name (a ".JPG" holding something else) gives the figure,
  // not the engine's broken-image sign.
  const [unreadable, setUnreadable] = useState<string | null>(null);
  if (portrait && portrait.dataUrl !== unreadable) {
    return <img className="tree-node-photo" src={portrait.dataUrl} alt="" onError={() => setUnreadable(portrait.dataUrl)} />;
  }
  return <img className="tree-node-photo tree-node-generic-icon" src={genericAvatarIcons[avatarKind(person)]} alt="" />;
}
