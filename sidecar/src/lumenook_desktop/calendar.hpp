#pragma once
// The C library's calendar conversions in their thread-safe forms, which POSIX and Windows spell
// differently.
#include <ctime>

namespace lumenook_desktop::calendar {

// The UTC fields of `t` into `out`; false when the library cannot give them.
inline bool utc_fields(std::time_t t, std::tm& out) {
#ifdef _WIN32
    return gmtime_s(&out, &t) == 0;
#else
    return gmtime_r(&t, &out) != nullptr;
#endif
}

// The local-time fields of `t` into `out`; false when the library cannot give them.
inline bool local_fields(std::time_t t, std::tm& out) {
#ifdef _WIN32
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

// The time that UTC fields name (fields out of range are carried over, as timegm does).
inline std::time_t from_utc_fields(std::tm& fields) {
#ifdef _WIN32
    return _mkgmtime(&fields);
#else
    return timegm(&fields);
#endif
}

}  // namespace lumenook_desktop::calendar
