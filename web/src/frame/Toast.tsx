import { Check } from "lucide-react";
import { Button } from "../components/ui";
import type { ToastState } from "./types";

export function Toast({ toast, onUndo }: { toast: ToastState | null; onUndo(toast: ToastState): void }) {
  if (!toast) return null;
  return (
    <div className="toast" role="status" aria-live="polite">
      <Check size={17} aria-hidden="true" />
      <span>{toast.text}</span>
      {toast.changeId && toast.treeId && (
        <Button size="sm" variant="secondary" onClick={() => onUndo(toast)}>
          Undo
        </Button>
      )}
    </div>
  );
}
