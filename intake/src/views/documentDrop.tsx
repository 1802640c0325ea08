// Slot `documentDrop`: the companion window (every screen of the window labelled "document-drop").
export { default } from "./documentDropScreens/Frame";
