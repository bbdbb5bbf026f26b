// The Places view: its heading, the switch between the map and the place resolver, and the map's
// own script, fetched the first time the map is shown.
import * as Tabs from "@radix-ui/react-tabs";
import { lazy, Suspense, useEffect } from "react";
import type { FrameForViews } from "../frame/FrameForViews";
import type { PeopleForViews } from "../people/peopleForViews";
import { useRecordsAround, type AroundOptions } from "../frame/recordsAround";
import { api } from "../lib/api";
import { askBoundariesEarly, dropBoundaries } from "./mapBoundaries";
import { everyFactFilter } from "./mapLogic";
import { PlaceResolver } from "./PlaceResolver";
import "./places.css";

type MapScript = typeof import("./FamilyPlacesMap");
let mapScript: MapScript | null = null;
const loadMapScript = () =>
  import("./FamilyPlacesMap").then((script) => {
    mapScript = script;
    return script;
  });
// A script already here is handed over at once. A promise, even a settled one, suspends the map's
// first render, and the boundary then holds the map back a good part of a second before showing it.
const FamilyPlacesMap = lazy(() => {
  const script = mapScript;
  if (!script) return loadMapScript();
  return { then: (take: (loaded: MapScript) => unknown) => take(script) } as unknown as Promise<MapScript>;
});

const directAncestors: AroundOptions = { lines: "ancestors" };

/** What the Places view reads of the frame. */
export type PlacesViewFrame = Pick<
  FrameForViews,
  | "treeId"
  | "placesView"
  | "setPlacesView"
  | "relationshipList"
  | "relationshipsLoading"
  | "treeOutline"
  | "homePersonId"
  | "treeDataVersion"
  | "selectedModel"
  | "theme"
  | "showError"
> &
  Pick<PeopleForViews, "peopleEditors">;

export function PlacesFrame({ frame }: { frame: PlacesViewFrame }) {
  const onMap = frame.placesView === "map";
  // The map's filter of direct-line ancestors needs only the Home person's ancestors: a large tree
  // is not read whole for them, they are read up the Home person's lines alone (even while a dialog
  // has the frame hold the core, which it lets go of once the dialog closes).
  const home = frame.homePersonId;
  const ancestorsOf = onMap && frame.treeOutline !== null && home ? [home] : null;
  const ancestorLines = useRecordsAround(frame.treeId, ancestorsOf, frame.treeDataVersion, directAncestors, frame.showError);
  // The map of every fact, which the map starts with, is asked for first, before the script: the
  // program reads a large tree's facts for a second or more, and the shell hands the page its
  // script on the same thread that passes the request on. The program keeps the map it reads, and
  // the map's own request, sent once its script is here, takes that one (or waits for it).
  useEffect(() => {
    if (onMap) api.getPlaceMapCompact(frame.treeId, { ...everyFactFilter }).catch(() => {});
  }, [onMap, frame.treeId, frame.treeDataVersion]);
  // Then the map's script and its country boundaries, fetched at the same time, not one after the
  // other; a failure here is left to the map's own load to report.
  useEffect(() => {
    if (!onMap) return;
    loadMapScript().catch(() => {});
    askBoundariesEarly();
    return dropBoundaries;
  }, [onMap]);
  return (
    <Tabs.Root
      asChild
      value={frame.placesView}
      onValueChange={(value) => frame.setPlacesView(value === "map" ? "map" : "resolve")}
    >
      <section className={onMap ? "places-view is-map" : "places-view"} aria-label="Places">
        <header className="places-head">
          <p className="eyebrow">FAMILY GEOGRAPHY</p>
          <h1>
            Places <em>in the record</em>
          </h1>
          <p>
            {onMap
              ? "See where your family’s documented lives converge."
              : "Review uncertain place records without changing the original evidence unless you choose to."}
          </p>
        </header>
        <Tabs.List className="places-switch" aria-label="Places views">
          <Tabs.Trigger value="map">Map</Tabs.Trigger>
          <Tabs.Trigger value="resolve">Resolve places</Tabs.Trigger>
        </Tabs.List>
        {/* The panel adds no box of its own, and no stop of the Tab key: the views inside have theirs. */}
        <Tabs.Content value={frame.placesView} className="tab-panel" tabIndex={undefined}>
          {!onMap ? (
            <PlaceResolver treeId={frame.treeId} model={frame.selectedModel} onError={frame.showError} />
          ) : (
            <Suspense
              fallback={
                <p className="places-status" role="status">
                  Preparing the family atlas…
                </p>
              }
            >
              <FamilyPlacesMap
                key={frame.treeDataVersion}
                treeId={frame.treeId}
                relationships={ancestorsOf ? (ancestorLines?.relationships ?? frame.relationshipList) : frame.relationshipList}
                relationshipsLoading={ancestorsOf ? ancestorLines === null : frame.relationshipsLoading}
                homePersonId={frame.homePersonId}
                theme={frame.theme}
                onOpenPerson={frame.peopleEditors.openPerson}
                onViewPeople={frame.peopleEditors.viewPeople}
              />
            </Suspense>
          )}
        </Tabs.Content>
      </section>
    </Tabs.Root>
  );
}
