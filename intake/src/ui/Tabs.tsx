// A row of tabs; the chosen one is marked by the stylesheet through `aria-selected`.
export function Tabs<T extends string>({ tabs, current, label, onSelect }: {
  tabs: readonly { id: T; label: string }[];
  current: T;
  label: string;
  onSelect(id: T): void;
}) {
  return (
    <div role="tablist" aria-label={label} className="lk-tabs">
      {tabs.map((tab) => (
        <button key={tab.id} type="button" role="tab" aria-selected={tab.id === current} data-tab-id={tab.id}
          onClick={() => onSelect(tab.id)}>
          {tab.label}
        </button>
      ))}
    </div>
  );
}
