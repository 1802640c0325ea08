// Slot `documentDropClientCreationCard`: its view arrives with the feature that fills it; until then it draws nothing.
export default function View() {
  return <span data-slot="documentDropClientCreationCard" hidden />;
}
