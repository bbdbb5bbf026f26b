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
  children,
}: {
  icon: LucideIcon;
  iconSize?: number;
  title: string;
  text: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}) {
  return (
    <section className={joinClasses("settings-section", wide && "wide")} aria-label={title}>
      <div className="settings-section-head">
        <span className="settings-icon">
          <Icon size={iconSize} aria-hidden="true" />
        </span>
        <div>
          <h2 className="card-heading">{title}</h2>
          <p className="settings-text">{text}</p>
        </div>
      </div>
      {children}
    </section>
  );
}
