// Settings → General: how strongly the program's panels glow in the firm's brand colour (0 is off).
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { saveGlow, storedGlow } from "../../theme";

export function GlowSetting() {
  const { t } = useTranslation("app");
  const [glow, setGlow] = useState(() => storedGlow(window.localStorage));
  const id = useId();
  return (
    <div data-setting="glow" style={{ display: "grid", gap: 4, maxWidth: 420 }}>
      <label htmlFor={id} style={{ fontWeight: 600 }}>{t("settings.glow")}</label>
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <input id={id} type="range" min={0} max={100} step={1} value={glow} aria-describedby={`${id}-hint`}
          aria-valuetext={glow === 0 ? t("settings.glowOff") : `${glow}`} style={{ flex: 1 }}
          onChange={(e) => {
            const value = Number(e.target.value);
            setGlow(value);
            saveGlow(window.localStorage, document.documentElement, value);
          }} />
        <output htmlFor={id} data-glow-value style={{ minWidth: 36, textAlign: "right" }}>{glow === 0 ? t("settings.glowOff") : glow}</output>
      </div>
      <small id={`${id}-hint`} style={{ color: "var(--lk-muted)" }}>{t("settings.glowHint")}</small>
    </div>
  );
}
