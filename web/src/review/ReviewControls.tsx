// The queue's filters: a button per category with its count, and the sort order.
import { Button } from "../components/ui";
import type { ReviewSort } from "../lib/storage";
import { reviewSortOptions } from "./reviewLogic";

export function ReviewControls({
  counts,
  category,
  onCategory,
  sort,
  onSort,
}: {
  counts: { key: string; label: string; count: number }[];
  category: string;
  onCategory(category: string): void;
  sort: ReviewSort;
  onSort(sort: ReviewSort): void;
}) {
  return (
    <div role="group" aria-label="Review controls" className="review-controls">
      <div className="category-buttons">
        {counts.map((c) => (
          <Button
            key={c.key}
            size="sm"
            variant={category === c.key ? "default" : "outline"}
            aria-pressed={category === c.key}
            onClick={() => onCategory(category === c.key ? "all" : c.key)}
          >
            {c.label} {c.count}
          </Button>
        ))}
      </div>
      <label className="sort-select">
        Sort{" "}
        <select value={sort} onChange={(e) => onSort(e.target.value as ReviewSort)}>
          {reviewSortOptions.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
