// The content of the views of an open, loaded tree: the router, which sits above the views it
// imports. Each view reads what it needs of the frame from `frame`.
import type { FrameForViews } from "./frame/FrameForViews";
import { navigation } from "./frame/Sidebar";
import type { PeopleForViews } from "./people/peopleForViews";
import { PeopleView } from "./people/PeopleView";
import { FamilyTreeView } from "./tree/FamilyTreeView";
import { FamilyTreeWindow } from "./tree/FamilyTreeWindow";
import { ReviewView } from "./review/ReviewView";
import { CleanupView } from "./cleanup/CleanupView";
import { PlacesFrame } from "./places/PlacesFrame";
import { ResearchView } from "./research/ResearchView";

/** The frame with the People view's editors, as the root builds it for the views. */
export type TreeViewsFrame = FrameForViews & PeopleForViews;

export function TreeViews({ frame }: { frame: TreeViewsFrame }) {
  if (frame.view === "people")
    return (
      <PeopleView
        treeId={frame.treeId}
        shown
        peopleList={frame.peopleList}
        relationshipList={frame.relationshipList}
        relationshipsLoading={frame.relationshipsLoading}
        byOutline={frame.treeOutline !== null}
        showError={frame.showError}
        sourceList={frame.sourceList}
        sourcesLoading={frame.sourcesLoading}
        selectedPersonId={frame.selectedPersonId}
        setSelectedPersonId={frame.setSelectedPersonId}
        treeDataVersion={frame.treeDataVersion}
        editors={frame.peopleEditors}
      />
    );
  if (frame.view === "tree" && frame.treeOutline)
    return (
      <FamilyTreeWindow
        key={frame.treeId}
        treeId={frame.treeId}
        outline={frame.treeOutline}
        homePersonId={frame.homePersonId}
        selectedPersonId={frame.selectedPersonId}
        treeDataVersion={frame.treeDataVersion}
        onSelect={frame.setSelectedPersonId}
        onOpenPerson={(id) => {
          frame.setSelectedPersonId(id);
          frame.setView("people");
        }}
        onAddPerson={() => frame.openPersonEditor()}
        showError={frame.showError}
      />
    );
  if (frame.view === "tree")
    return (
      <FamilyTreeView
        treeId={frame.treeId}
        people={frame.peopleList}
        relationships={frame.relationshipList}
        homePersonId={frame.homePersonId}
        selectedPersonId={frame.selectedPersonId}
        onSelect={frame.setSelectedPersonId}
        onOpenPerson={(id) => {
          frame.setSelectedPersonId(id);
          frame.setView("people");
        }}
        onAddPerson={() => frame.openPersonEditor()}
      />
    );
  if (frame.view === "review") return <ReviewView frame={frame} />;
  if (frame.view === "cleanup") return <CleanupView frame={frame} />;
  if (frame.view === "places") return <PlacesFrame frame={frame} />;
  if (frame.view === "research") return <ResearchView frame={frame} />;
  // Settings is drawn by the root; a view added to `View` without a route here fails to compile.
  const unrouted: "settings" = frame.view;
  const label = navigation.find((item) => item.view === unrouted)?.label ?? "";
  return <section className="view-placeholder" aria-label={label} data-view={unrouted} />;
}
