// The frame's two ways of telling the user what happened: the one error banner and the toast.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../lib/api";
import type { ToastState } from "./types";

const toastMs = 7000;

export function useFrameMessages() {
  // `shown` counts the messages put up: a refusal repeated word for word is a new banner, announced
  // and given focus again, not the old one left standing.
  const [error, setError] = useState({ text: "", shown: 0 });
  const setErrorMessage = useCallback(
    (text: string) =>
      setError((now) => (text !== "" ? { text, shown: now.shown + 1 } : now.text === "" ? now : { ...now, text })),
    [],
  );
  const [toast, setToast] = useState<ToastState | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Both keep their identity across redraws: views name them in their effects' dependencies.
  const showError = useCallback((failure: unknown) => setErrorMessage(errorText(failure)), [setErrorMessage]);

  const showToast = useCallback((text: string, changeId: string | null, treeId: string | null) => {
    if (toastTimer.current) clearTimeout(toastTimer.current);
    setToast({ text, changeId, treeId });
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToast(null);
    }, toastMs);
  }, []);

  // A toast still up when the frame goes away is not taken down later.
  useEffect(
    () => () => {
      if (toastTimer.current) clearTimeout(toastTimer.current);
    },
    [],
  );

  return { errorMessage: error.text, errorShown: error.shown, setErrorMessage, showError, toast, showToast };
}

export type FrameMessages = ReturnType<typeof useFrameMessages>;
