// The four Drake Documents routes with the program's own runners and adapter over the simulated
// Drake Documents: a close with nothing open, and a platform that offers no Drake Documents operations.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <common/http_client.hpp>

#include "../support/route_harness.hpp"
#include "../unit/simulated_drake.hpp"
#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/documents/adapter.hpp"
#include "lumenook_desktop/server/single_operations.hpp"
#include "simulator/drake_documents/drake_documents.hpp"

namespace {

using namespace lumenook_desktop::test_support;
namespace single_ops = lumenook_desktop::server::single_operations;
using DocumentsJson = lumenook_desktop::server::models::Json;

struct DocumentsRouteDesk {
    sidecar_test::SimulatedDrake desk;
    lumenook::simulator::drake_documents::DrakeDocuments documents{
        desk.desktop, lumenook::simulator::drake_documents::Settings{.clients = {"Smith, John (1234)"}}};
    RouteHarness h{{},
                   {},
                   [](std::shared_ptr<lumenook::common::Clock> clock) {
                       return single_ops::make_single_operations(
                           {.http = lumenook::common::make_http_client(),
                            .clock = clock,
                            .env = [](std::string_view) { return std::optional<std::string>(); },
                            .documents_budgets = {.sync = 5.0}});
                   },
                   std::make_shared<lumenook_desktop::adapters::AdapterRegistry>(
                       lumenook_desktop::automation::drake::drake_desktop_factory(desk.seams),
                       lumenook_desktop::automation::drake::documents::drake_documents_factory(desk.seams, nullptr))};

    DocumentsRouteDesk() {
        desk.drake.launch();
        documents.attach_launcher(desk.drake.main_window());
    }
};

TEST(DocumentsRoutes, CloseWithNothingOpenAndAPlatformWithoutDocumentsOperations) {
    DocumentsRouteDesk d;
    const auto closed = d.h.post("/documents/close", DocumentsJson::object());
    ASSERT_EQ(closed.status, 200);
    EXPECT_EQ(closed.body, DocumentsJson({{"success", true}, {"was_open", false}, {"message", "Drake Documents was not open."}}));

    const auto refused = d.h.post("/documents/close", {{"platform", "drake_desktop"}});
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["detail"], "Platform 'drake_desktop' does not offer Drake Documents operations");
}

}  // namespace
