// Slot `documentDropClientCreationCard`: the fourth card of the client-creation page.
export { DocumentDropClientCreationCard as default } from "./documentDropScreens/Settings";
