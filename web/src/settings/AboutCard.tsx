import { Info } from "lucide-react";
import { appVersion, credits } from "../lib/credits";
import { SettingsSection } from "./SettingsSection";

/** The version, the makers of the data the program ships, and under a disclosure every work it is
 * built from with its licence. */
export function AboutCard() {
  return (
    <SettingsSection icon={Info} title="About Wendrake" text={`Version ${appVersion}`}>
      <p className="about-data">
        Place names and coordinates from GeoNames (CC BY 4.0); map shapes from Natural Earth (public domain).
      </p>
      <details className="credits">
        <summary>Credits and licences</summary>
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
      </details>
    </SettingsSection>
  );
}
