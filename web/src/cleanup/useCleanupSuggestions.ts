// The cleanup suggestions of the open tree, asked of the program once per tree and data version and
// kept across visits to the view, with the records the user marked as intentional set aside.
import { useEffect, useMemo, useState } from "react";
import { api } from "../lib/api";
import { cleanupLocale, cleanupSuggestions, keepSuggestions, keptSuggestions, type CleanupSuggestions } from "./cleanupLogic";

/** The tree's suggestions, or null while the program works them out for its current data. */
export function useCleanupSuggestions(
  treeId: string,
  treeDataVersion: number,
  intentionalUnknowns: string[],
  intentionalGroups: string[],
  showError: (failure: unknown) => void,
): CleanupSuggestions | null {
  // The program works the suggestions out from the tree itself: a large tree's full records and
  // links need not reach the page for them. An answer is for one tree at one data version.
  const askedFor = `${treeId}@${treeDataVersion}`;
  const [answer, setAnswer] = useState(() => keptSuggestions());
  useEffect(() => {
    if (answer?.key === askedFor) return;
    let current = true;
    api.listCleanupSuggestions(treeId, cleanupLocale).then(
      (value) => {
        if (!current) return;
        const kept = { key: askedFor, answer: value };
        keepSuggestions(kept);
        setAnswer(kept);
      },
      (failure) => current && showError(failure),
    );
    return () => {
      current = false;
    };
  }, [askedFor, treeId, answer, showError]);
  const ready = answer?.key === askedFor ? answer.answer : null;

  return useMemo(
    () => (ready ? cleanupSuggestions(ready, intentionalUnknowns, intentionalGroups) : null),
    [ready, intentionalUnknowns, intentionalGroups],
  );
}
