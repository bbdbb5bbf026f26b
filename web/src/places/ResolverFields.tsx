// The resolver's form fields: a filter's drop-down and a coordinate typed as text.
import { useEffect, useId, useState } from "react";
import { Input } from "../components/ui";
import { coordinateFromText, coordinateText, unreadableCoordinateText } from "./resolverLogic";

export function FilterSelect({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: [string, string][];
  onChange(value: string): void;
}) {
  return (
    <label className="resolver-filter">
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map(([text, v]) => (
          <option key={`${text}:${v}`} value={v}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function Coordinate({
  label,
  value,
  onChange,
}: {
  label: string;
  value: number | null;
  onChange(value: number | null): void;
}) {
  // The field keeps the text as typed: a number field would drop "52,2" and show nothing, and a
  // half-typed "-" or "52," would vanish under the user's cursor.
  const [text, setText] = useState(() => coordinateText(value));
  const noteId = useId();
  // A value set from outside (a chosen candidate, Revert) replaces the text; the echo of the
  // user's own typing does not.
  useEffect(() => {
    setText((typed) => {
      const read = coordinateFromText(typed);
      const same = read === value || (read === null && (value === null || Number.isNaN(value)));
      return same ? typed : coordinateText(value === null || Number.isNaN(value) ? null : value);
    });
  }, [value]);
  const unreadable = text.trim() !== "" && coordinateFromText(text) === null;
  return (
    <label className="resolver-field">
      <span>{label}</span>
      <Input
        type="text"
        inputMode="decimal"
        autoComplete="off"
        spellCheck={false}
        value={text}
        aria-invalid={unreadable || undefined}
        aria-describedby={unreadable ? noteId : undefined}
        onChange={(e) => {
          setText(e.target.value);
          onChange(coordinateFromText(e.target.value));
        }}
      />
      {unreadable ? (
        <span id={noteId} className="resolver-field-note" role="status">
          {unreadableCoordinateText}
        </span>
      ) : null}
    </label>
  );
}
