#pragma once
// The name a typed suite's backend gives its tests: the backend type's kName.
#include <string>

namespace lumenook_desktop_lib::test_support {

struct CredentialBackendNames {
    template <class Backend>
    static std::string GetName(int) {
        return Backend::kName;
    }
};

}  // namespace lumenook_desktop_lib::test_support
