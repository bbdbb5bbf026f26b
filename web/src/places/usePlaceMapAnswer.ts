// The program's compact place map for the map's filter: asked again whenever the filter or the tree
// changes, only the answer to the latest question shown.
import { useEffect, useState } from "react";
import { api } from "../lib/api";
import { useLatestRequest } from "../lib/useLatestRequest";
import { loadErrorText, type PlaceMap } from "./mapLogic";

export function usePlaceMapAnswer(treeId: string, filterKey: string) {
  // Every kind of the tree's facts, as the answers give them.
  const [allKinds, setAllKinds] = useState<string[]>([]);
  const [placeMap, setPlaceMap] = useState<PlaceMap | null>(null);
  // The filter the shown map was asked with: its entries' people are asked for with it.
  const [mapFilterKey, setMapFilterKey] = useState("");
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const mapRequests = useLatestRequest();

  useEffect(() => {
    const latest = mapRequests.begin();
    setLoading(true);
    setLoadError("");
    api.getPlaceMapCompact(treeId, JSON.parse(filterKey)).then(
      (answer) => {
        if (!latest()) return;
        setPlaceMap(answer);
        setMapFilterKey(filterKey);
        // Listed as the page sorts texts; kept as they were while they stay the same.
        const factKinds = [...answer.factKinds].sort();
        setAllKinds((old) =>
          old.length === factKinds.length && old.every((kind, i) => kind === factKinds[i]) ? old : factKinds,
        );
        setLoading(false);
      },
      (failure) => {
        if (!latest()) return;
        setLoadError(loadErrorText(failure));
        setLoading(false);
      },
    );
  }, [treeId, filterKey, mapRequests]);

  return { placeMap, mapFilterKey, loading, loadError, allKinds };
}
