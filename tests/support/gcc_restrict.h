// GCC 12 in Release warns falsely (-Wrestrict) inside libstdc++ when a
// one-character literal is put in front of a std::string ("'" + s): GCC bug
// 105329. These go around the one statement that meets it, so that the
// warning stays on everywhere else. Other compilers need nothing.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define GCC_BUG_105329_BEGIN                                                                       \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define GCC_BUG_105329_END _Pragma("GCC diagnostic pop")
#else
#define GCC_BUG_105329_BEGIN
#define GCC_BUG_105329_END
#endif
