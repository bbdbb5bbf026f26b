import { CircleAlert, X } from "lucide-react";

export function ErrorBanner({ message, onDismiss }: { message: string; onDismiss(): void }) {
  if (!message) return null;
  return (
    <div className="error-banner" role="alert">
      <CircleAlert size={18} aria-hidden="true" />
      <span className="error-banner-text">{message}</span>
      <button type="button" aria-label="Dismiss error" onClick={onDismiss}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
