#pragma once

// CVL_ADDRESS_SANITIZER is defined in a build with AddressSanitizer: gcc says so with
// __SANITIZE_ADDRESS__, clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define CVL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVL_ADDRESS_SANITIZER 1
#endif
#endif
