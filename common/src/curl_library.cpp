#include "curl_library.hpp"

#include <dlfcn.h>

#include <string_view>

namespace lumenook::common::curl {
namespace {

std::string loader_error() {
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string("unknown loader error");
}

// Binds one entry point; false (with the loader's message in `missing`) when the library lacks it.
template <class Fn>
bool bind(void* handle, const char* symbol, Fn& slot, std::string& missing) {
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        missing = loader_error();
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

tl::expected<Library, std::string> load_library(const char* file_name) {
    const auto failed = [&](std::string_view what) {
        return tl::unexpected("the HTTP library " + std::string(file_name) + " could not be loaded: " + std::string(what));
    };
    ::dlerror();
    void* handle = ::dlopen(file_name, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return failed(loader_error());
    Library lib;
    std::string missing;
    const bool bound = bind(handle, "curl_global_init", lib.global_init, missing) &&
                       bind(handle, "curl_easy_init", lib.easy_init, missing) &&
                       bind(handle, "curl_easy_setopt", lib.easy_setopt, missing) &&
                       bind(handle, "curl_easy_getinfo", lib.easy_getinfo, missing) &&
                       bind(handle, "curl_easy_perform", lib.easy_perform, missing) &&
                       bind(handle, "curl_easy_cleanup", lib.easy_cleanup, missing) &&
                       bind(handle, "curl_easy_strerror", lib.easy_strerror, missing) &&
                       bind(handle, "curl_slist_append", lib.slist_append, missing) &&
                       bind(handle, "curl_slist_free_all", lib.slist_free_all, missing) &&
                       bind(handle, "curl_mime_init", lib.mime_init, missing) &&
                       bind(handle, "curl_mime_free", lib.mime_free, missing) &&
                       bind(handle, "curl_mime_addpart", lib.mime_addpart, missing) &&
                       bind(handle, "curl_mime_name", lib.mime_name, missing) &&
                       bind(handle, "curl_mime_data", lib.mime_data, missing) &&
                       bind(handle, "curl_mime_filedata", lib.mime_filedata, missing) &&
                       bind(handle, "curl_mime_filename", lib.mime_filename, missing) &&
                       bind(handle, "curl_mime_type", lib.mime_type, missing);
    if (!bound) {
        ::dlclose(handle);
        return failed(missing);
    }
    return lib;
}

const tl::expected<Library, std::string>& library() {
    static const tl::expected<Library, std::string> loaded = [] {
        auto lib = load_library(kLibraryName);
        if (lib && lib->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return tl::expected<Library, std::string>(
                tl::unexpect, "the HTTP library " + std::string(kLibraryName) + " could not be initialised");
        return lib;
    }();
    return loaded;
}

}  // namespace lumenook::common::curl
