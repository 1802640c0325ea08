#pragma once
// The fake sidecar in the place of the real one, in an installation folder of the test's own: a host
// given these sidecar services launches it through its own sidecar start, as it would the real one.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <common/http_client.hpp>

#include "sidecar_lifecycle.hpp"
#include "support/files.hpp"
#include "support/supervision_fixture.hpp"

namespace lumenook_desktop_lib::test_support {

class InstalledFakeSidecar {
public:
    InstalledFakeSidecar() {
        if (!std::getenv("LUMENOOK_FAKE_SIDECAR")) ::setenv("LUMENOOK_FAKE_SIDECAR", LUMENOOK_FAKE_SIDECAR_EXE, 1);
        std::filesystem::copy_file(fake_sidecar_program(), install_.path() / "lumenook-sidecar");
        ::setenv("SIDECAR_LOG_FILE", (install_.path() / "logs" / "lumenook-sidecar-test.log").c_str(), 1);
    }

    // The sidecar services of a host whose program lives in the installation folder.
    std::shared_ptr<sidecar_lifecycle::SidecarServices> services() const {
        return std::make_shared<sidecar_lifecycle::SidecarServices>(sidecar_lifecycle::SidecarServices{
            std::make_shared<InstalledProcessSystem>(platform::make_posix_process_system(), install_.path() / "lumenook_desktop"),
            lumenook::common::make_curl_http_client()});
    }

private:
    TempFolder install_;
};

}  // namespace lumenook_desktop_lib::test_support
