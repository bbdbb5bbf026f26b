import { Info } from "lucide-react";
import { appVersion, credits } from "../lib/credits";
import { SettingsSection } from "./SettingsSection";

/** The version, and the data, typefaces and libraries the program is built from with their licences. */
export function AboutCard() {
  return (
    <SettingsSection
      icon={Info}
      title="About Wendrake"
      text={`Version ${appVersion}. Wendrake is built with the data and software below.`}
      wide
    >
      <ul className="credit-list">
        {credits.map((credit) => (
          <li key={credit.work} className="credit">
            <strong className="credit-work">{credit.work}</strong>
            <span className="credit-use">{credit.use}</span>
            <span className="credit-licence">
              {credit.licence}
              {credit.address && <> · {credit.address}</>}
            </span>
          </li>
        ))}
      </ul>
    </SettingsSection>
  );
}
