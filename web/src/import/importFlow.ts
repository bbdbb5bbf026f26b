// The page side of a GEDCOM import: choosing the file, its preview, and the one import the page runs
// at a time. The import row's state lives with the frame, which shows it in the activity list.
import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { api, errorText, openFileDialog, type OpenDialogOptions } from "../lib/api";
import type { AnalyticsEvent, ImportPreview, ImportProgress } from "../lib/types";
import { useLatestRequest } from "../lib/useLatestRequest";
import type { DialogKey, ImportState } from "../frame/types";

export const gedcomDialogOptions: OpenDialogOptions = {
  multiple: false,
  filters: [{ name: "GEDCOM or ZIP", extensions: ["ged", "zip"] }],
};

/** The tree name a chosen file suggests: its last path segment without a final .zip or .ged. */
export function proposedTreeName(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  const stem = last.replace(/\.(zip|ged)$/i, "");
  return stem === "" ? "Imported tree" : stem;
}

/** What the import needs of the frame. */
export interface ImportFrame {
  setOpenDialog(dialog: DialogKey | null): void;
  setTreeNameDraft(name: string): void;
  setErrorMessage(text: string): void;
  showError(error: unknown): void;
  setImportState: Dispatch<SetStateAction<ImportState | null>>;
  track(event: AnalyticsEvent): void;
  refreshTrees(): unknown;
}

export function useImportFlow(frame: ImportFrame) {
  const [importPath, setImportPath] = useState("");
  const [importPreview, setImportPreview] = useState<ImportPreview | null>(null);
  const [previewChecking, setPreviewChecking] = useState(false);
  const [importRunning, setImportRunningState] = useState(false);
  const previewRequests = useLatestRequest();
  // A ref as well as state: two presses in one tick must not both see "not running".
  const runningRef = useRef(false);
  // Which import the progress channel belongs to, so a late message of an earlier run changes nothing.
  const importRuns = useLatestRequest();

  const setImportRunning = (value: boolean) => {
    runningRef.current = value;
    setImportRunningState(value);
  };

  const chooseImportFile = async () => {
    let chosen: unknown;
    try {
      chosen = await openFileDialog(gedcomDialogOptions);
    } catch (failure) {
      frame.showError(failure);
      return;
    }
    if (typeof chosen !== "string" || chosen === "") return;
    const path = chosen;
    const latest = previewRequests.begin();
    setImportPath(path);
    setImportPreview(null);
    frame.setErrorMessage("");
    setPreviewChecking(true);
    try {
      const preview = await api.previewGedcom(path);
      if (latest()) {
        setImportPreview(preview);
        frame.setTreeNameDraft(proposedTreeName(path));
      }
    } catch (failure) {
      if (latest()) frame.showError(failure);
    } finally {
      if (latest()) setPreviewChecking(false);
    }
  };

  const startImport = async (path: string, name: string) => {
    if (runningRef.current) return;
    setImportRunning(true);
    const latestRun = importRuns.begin();
    frame.setOpenDialog(null);
    frame.setErrorMessage("");
    frame.setImportState({ state: "running", path, name, progress: { phase: "reading", completed: 0, total: 0 } });
    const onProgress = (message: ImportProgress) => {
      if (!latestRun()) return;
      const progress = { phase: message.phase, completed: message.completed, total: message.total };
      frame.setImportState((current) => (current && current.state === "running" ? { ...current, progress } : current));
    };
    try {
      const treeId = await api.importGedcom(path, name, onProgress);
      frame.setImportState((current) => ({
        state: "done",
        path,
        name,
        progress: current?.progress ?? { phase: "finalizing", completed: 0, total: 0 },
        treeId,
      }));
      frame.track({ name: "gedcom_import_completed", status: "success" });
      void frame.refreshTrees();
    } catch (failure) {
      frame.setImportState((current) => ({
        state: "error",
        path,
        name,
        progress: current?.progress ?? { phase: "reading", completed: 0, total: 0 },
        error: errorText(failure),
      }));
      frame.track({ name: "gedcom_import_completed", status: "failure" });
      frame.showError(failure);
    } finally {
      setImportRunning(false);
    }
  };

  return { importPath, importPreview, previewChecking, importRunning, chooseImportFile, startImport };
}

export type ImportFlow = ReturnType<typeof useImportFlow>;
