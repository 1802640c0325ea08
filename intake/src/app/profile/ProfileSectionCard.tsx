// One profile section in its card presentation, read-only: every answer of the section, label over
// answer, in the order the profile keeps them.
import type { ProfileSection } from "./profileSections";

export function ProfileSectionCard({ section }: { section: ProfileSection }) {
  return (
    <section data-profile-section={section.id} aria-label={section.title}
      style={{ border: "1px solid var(--lk-border)", borderRadius: 8, padding: 10, display: "grid", gap: 8 }}>
      <strong style={{ fontSize: 13 }}>{section.title}</strong>
      <dl style={{ margin: 0, display: "grid", gap: 8 }}>
        {section.answers.map((row, i) => (
          <div key={`${row.label}:${i}`} data-profile-answer>
            <dt style={{ fontSize: 11, color: "var(--lk-muted)" }}>{row.label}</dt>
            <dd style={{ margin: 0, overflowWrap: "anywhere" }}>{row.answer}
              {row.detail && <span style={{ display: "block", fontSize: 11, color: "var(--lk-muted)" }}>{row.detail}</span>}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
