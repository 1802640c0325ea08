// Slot `documentDropSettings`: the Document Drop card of the settings page's "integrations" tab.
export { DocumentDropSettingsCard as default } from "./documentDropScreens/Settings";
