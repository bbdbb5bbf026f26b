// The frame's two ways of telling the user what happened: the one error banner and the toast.
import { useCallback, useRef, useState } from "react";
import { errorText } from "../lib/api";
import type { ToastState } from "./types";

const toastMs = 7000;

export function useFrameMessages() {
  const [errorMessage, setErrorMessage] = useState("");
  const [toast, setToast] = useState<ToastState | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Both keep their identity across redraws: views name them in their effects' dependencies.
  const showError = useCallback((error: unknown) => setErrorMessage(errorText(error)), []);

  const showToast = useCallback((text: string, changeId: string | null, treeId: string | null) => {
    if (toastTimer.current) clearTimeout(toastTimer.current);
    setToast({ text, changeId, treeId });
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToast(null);
    }, toastMs);
  }, []);

  return { errorMessage, setErrorMessage, showError, toast, showToast };
}

export type FrameMessages = ReturnType<typeof useFrameMessages>;
