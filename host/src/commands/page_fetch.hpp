#pragma once
// The host's own content for its pages under "/host/" of the application origin: a document's bytes
// as they are, where the commands that answer the same document send them as a JSON array of numbers
// (thirty megabytes become over a hundred of wire text). Each route makes its command's checks:
//   /host/document-drop/preview?id=<logical document id>
//       the signed-in tenant's file, staged or duplicate-warned, its copy inside the staging folder;
//   /host/drake-documents/file?taxYear=<year>&path=<file>[&manualRoot=<root>]...
//       a file inside the tax year's allowed cabinet roots (and the manual roots given).
// Anything else, a refused check or a failed read is NotFound; the page then asks the command, which
// says why.
#include "app.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::commands {

platform::PageFetchAnswer answer_page_fetch(AppHandle& app, const platform::PageFetch& request);

}  // namespace lumenook_desktop_lib::commands
