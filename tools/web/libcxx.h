// What the C++ library of Debian's emscripten (3.1.6) lacks of C++20 and
// the code uses, given the browser's build ahead of every source file.
#pragma once

#include <version>

#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
