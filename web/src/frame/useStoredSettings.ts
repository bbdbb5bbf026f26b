// The settings the page keeps in browser storage across restarts, each written back when it changes.
import { useEffect, useMemo, useState } from "react";
import { readStoredSettings, storageKeys, writeStored, type ReviewSort, type Theme } from "../lib/storage";

export function useStoredSettings() {
  const stored = useMemo(readStoredSettings, []);
  const [theme, setTheme] = useState<Theme>(stored.theme);
  const [reviewSort, setReviewSort] = useState<ReviewSort>(stored.reviewSort);
  const [selectedProviders, setSelectedProviders] = useState<string[]>(stored.selectedProviders);
  const [intentionalUnknowns, setIntentionalUnknowns] = useState<string[]>(stored.intentionalUnknowns);

  useEffect(() => {
    document.documentElement.dataset.theme = theme;
    writeStored(storageKeys.theme, theme);
  }, [theme]);
  useEffect(() => writeStored(storageKeys.reviewSort, reviewSort), [reviewSort]);
  useEffect(() => writeStored(storageKeys.sources, JSON.stringify(selectedProviders)), [selectedProviders]);
  useEffect(() => writeStored(storageKeys.intentionalUnknowns, JSON.stringify(intentionalUnknowns)), [intentionalUnknowns]);

  return {
    theme,
    setTheme,
    reviewSort,
    setReviewSort,
    selectedProviders,
    setSelectedProviders,
    intentionalUnknowns,
    setIntentionalUnknowns,
  };
}
