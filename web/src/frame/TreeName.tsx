import { treeNameEnds } from "./treeName";

/** A tree's name for a line too narrow to hold it: the head is cut with an ellipsis and the
 * distinguishing end stays; the parent element carries the whole name as its title. */
export function TreeNameText({ name }: { name: string }) {
  const { head, tail } = treeNameEnds(name);
  return (
    <>
      <span className="tree-name-head">{head}</span>
      {tail && <span className="tree-name-tail">{tail}</span>}
    </>
  );
}
