import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { joinClasses } from "../lib/format";

/** One card of the Settings page: an icon box, a heading, a short text, then its own content. */
export function SettingsSection({
  icon: Icon,
  iconSize = 18,
  title,
  text,
  wide,
  focusScope,
  ready,
  children,
}: {
  icon: LucideIcon;
  iconSize?: number;
  title: string;
  text: ReactNode;
  wide?: boolean;
  /** The card is a region that focus comes back to after a change (its heading when nothing else). */
  focusScope?: string;
  /** False while the card's content is still being read. */
  ready?: boolean;
  children?: ReactNode;
}) {
  return (
    <section
      className={joinClasses("settings-section", wide && "wide")}
      aria-label={title}
      data-focus-scope={focusScope}
      data-ready={focusScope === undefined ? undefined : String(ready !== false)}
    >
      <div className="settings-section-head">
        <span className="settings-icon">
          <Icon size={iconSize} aria-hidden="true" />
        </span>
        <div>
          {focusScope === undefined ? (
            <h2 className="card-heading">{title}</h2>
          ) : (
            <h2 className="card-heading" tabIndex={-1} data-focus-fallback>
              {title}
            </h2>
          )}
          <p className="settings-text">{text}</p>
        </div>
      </div>
      {children}
    </section>
  );
}
