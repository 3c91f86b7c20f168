// The bits of a value read as another type of the same size (std::bit_cast, which not every
// standard library this code is built with provides; g++ and clang both have the builtin).
#pragma once

template <class To, class From>
constexpr To bit_copy(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
