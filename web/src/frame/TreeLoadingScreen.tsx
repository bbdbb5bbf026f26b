import { LoaderCircle } from "lucide-react";
import { Button } from "../components/ui";
import "./tree-loading.css";

interface TreeLoadingScreenProps {
  treeName: string | null;
  error?: string;
  onRetry(): void;
  onChooseAnother(): void;
}

export function TreeLoadingScreen({ treeName, error, onRetry, onChooseAnother }: TreeLoadingScreenProps) {
  const failed = error !== undefined;
  return (
    <section className="tree-loading" role="status" aria-live="polite">
      <LoaderCircle size={28} className={failed ? undefined : "spin"} aria-hidden="true" />
      <p className="eyebrow">LOCAL FAMILY ARCHIVE</p>
      <h1 className="small-heading">{failed ? "That tree could not open" : "Opening your family tree"}</h1>
      <p>
        {failed
          ? error
          : treeName
            ? `Loading ${treeName} locally. You can still change trees or use the navigation.`
            : "Loading people and relationships locally. You can still change trees or use the navigation."}
      </p>
      <div className="tree-loading-actions">
        {failed && <Button onClick={onRetry}>Try again</Button>}
        <Button variant="outline" onClick={onChooseAnother}>
          {failed ? "Return to your trees" : "Choose another tree"}
        </Button>
      </div>
    </section>
  );
}

/** What the content area shows at start until the tree list (and the tree opened last) are known. */
export function StartLoader() {
  return (
    <section className="tree-loading" role="status" aria-label="Loading your trees">
      <LoaderCircle size={28} className="spin" aria-hidden="true" />
    </section>
  );
}
