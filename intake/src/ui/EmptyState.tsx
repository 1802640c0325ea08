// What a view shows when it has nothing to show: what will appear there, and how it gets there.
import type { ReactNode } from "react";
import { Icon, type IconName } from "./Icon";

export function EmptyState({ icon, title, text, action, compact }: {
  icon: IconName;
  title: string;
  text: string;
  action?: ReactNode;
  compact?: boolean;
}) {
  return (
    <div className={compact ? "lk-empty lk-empty-compact" : "lk-empty"} data-empty-state>
      <span className="lk-empty-icon"><Icon name={icon} size={compact ? 18 : 24} /></span>
      <strong>{title}</strong>
      <p>{text}</p>
      {action}
    </div>
  );
}
