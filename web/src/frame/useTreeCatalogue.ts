// The tree catalogue's actions: create, rename and delete through their dialogs, and backups.
import { useState } from "react";
import { api, openFileDialog, saveFileDialog } from "../lib/api";
import { outcomeEvents } from "../lib/analytics";
import type { Tree } from "../lib/types";
import type { DialogKey } from "./types";
import type { ChangeRunnerState } from "./useChangeRunnerState";
import type { TreeLoaders } from "./useTreeLoaders";

const backupFilters = [{ name: "Wendrake backup", extensions: ["zip"] }];

interface CatalogueFrame {
  loaders: TreeLoaders;
  runner: ChangeRunnerState;
  setOpenDialog(dialog: DialogKey | null): void;
  showError(error: unknown): void;
}

export function useTreeCatalogue({ loaders, runner, setOpenDialog, showError }: CatalogueFrame) {
  const [treeNameDraft, setTreeNameDraft] = useState("");
  const [dialogTreeId, setDialogTreeId] = useState<string | null>(null);
  const { runChange, isBusy } = runner;

  const startCreate = () => {
    setTreeNameDraft("");
    setOpenDialog("create");
  };
  const startRename = (tree: Tree) => {
    setDialogTreeId(tree.id);
    setTreeNameDraft(tree.name);
    setOpenDialog("rename");
  };
  const startDelete = (tree: Tree) => {
    setDialogTreeId(tree.id);
    setOpenDialog("delete");
  };

  const submitCreate = () => {
    const name = treeNameDraft.trim();
    if (!name || isBusy("create")) return;
    setOpenDialog(null);
    void runChange(() => api.createTree(name), "Tree created", {
      treeId: null,
      key: "create",
      refresh: false,
      working: "Creating tree…",
      onCommit: (tree) => loaders.openTree(tree.id),
      analytics: outcomeEvents("tree_created"),
    });
  };

  const submitRename = () => {
    const name = treeNameDraft.trim();
    const treeId = dialogTreeId;
    if (!treeId || !name || isBusy(treeId)) return;
    setOpenDialog(null);
    void runChange(() => api.renameTree(treeId, name), "Tree renamed", {
      treeId,
      refresh: false,
      working: "Renaming tree…",
    });
  };

  const submitDelete = () => {
    const treeId = dialogTreeId;
    if (!treeId || isBusy(treeId)) return;
    setOpenDialog(null);
    void runChange(() => api.deleteTree(treeId), "Tree deleted", {
      treeId,
      refresh: false,
      working: "Deleting tree…",
      onCommit: () => {
        runner.clearFinishedRows(treeId);
        if (loaders.openTreeId() === treeId) loaders.closeTree();
      },
    });
  };

  const createBackup = async () => {
    const treeId = loaders.currentTreeNow();
    if (!treeId) return;
    const name = loaders.treeList.find((tree) => tree.id === treeId)?.name || "family-tree";
    let path: unknown;
    try {
      path = await saveFileDialog({ defaultPath: `${name}.wendrake.zip`, filters: backupFilters });
    } catch (failure) {
      showError(failure);
      return;
    }
    if (typeof path !== "string" || path === "") return;
    void runChange(() => api.backupTree(treeId, path as string), "Backup created", {
      treeId,
      refresh: false,
      working: "Creating backup…",
    });
  };

  const restoreBackup = async () => {
    let path: unknown;
    try {
      path = await openFileDialog({ multiple: false, filters: backupFilters });
    } catch (failure) {
      showError(failure);
      return;
    }
    if (typeof path !== "string" || path === "") return;
    void runChange(() => api.restoreTree(path as string), "Backup restored as a separate tree", {
      treeId: null,
      key: "restore",
      refresh: false,
      working: "Restoring backup…",
      onCommit: (treeId) => loaders.openTree(treeId),
    });
  };

  return {
    treeNameDraft,
    setTreeNameDraft,
    dialogTree: loaders.treeList.find((tree) => tree.id === dialogTreeId) ?? null,
    dialogTreeId,
    startCreate,
    startRename,
    startDelete,
    submitCreate,
    submitRename,
    submitDelete,
    createBackup,
    restoreBackup,
  };
}
