#pragma once
// Little-endian integers inside packets, DBF headers and records: one load
// and one store for every width, through memcpy so that nothing depends on
// alignment, and with a byte swap only on a big-endian host.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace velk::bytes {

template <typename T>
constexpr T SwapBytes(T v) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    if constexpr (sizeof(T) == 2) u = __builtin_bswap16(u);
    if constexpr (sizeof(T) == 4) u = __builtin_bswap32(u);
    if constexpr (sizeof(T) == 8) u = __builtin_bswap64(u);
    return static_cast<T>(u);
}

// The T stored little-endian at p.
template <typename T>
inline T LoadLe(const void* p) {
    static_assert(std::is_integral_v<T>);
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = SwapBytes(v);
    return v;
}

// Stores v little-endian at p.
template <typename T>
inline void StoreLe(void* p, std::type_identity_t<T> v) {
    static_assert(std::is_integral_v<T>);
    if constexpr (std::endian::native == std::endian::big) v = SwapBytes(v);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace velk::bytes
