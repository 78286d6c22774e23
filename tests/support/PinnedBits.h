#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora::test
{
/** A 64-bit FNV-1a fingerprint of exact bytes, to pin a computation's output
    bit for bit: any change to its arithmetic or its order changes the value. */
class BitHash
{
public:
    void add (const void* data, std::size_t bytes) noexcept
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }

    template <typename T>
    void addValues (const T* values, std::size_t count) noexcept
    {
        add (values, count * sizeof (T));
    }

    std::uint64_t get() const noexcept { return value; }

    /** The value as the hexadecimal literal a test pins. */
    std::string text() const
    {
        char s[32];
        std::snprintf (s, sizeof (s), "0x%016llxull", (unsigned long long) value);
        return s;
    }

private:
    std::uint64_t value = 14695981039346656037ull;
};

/** Noise in [-1, 1) that is the same bits with every compiler and standard
    library (the standard distributions are not): a 32-bit xorshift whose top
    24 bits become a float exactly. */
class FixedNoise
{
public:
    explicit FixedNoise (std::uint32_t seed) noexcept
        : state (seed != 0 ? seed : 1u) {}

    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }

private:
    std::uint32_t state;
};
} // namespace velmora::test
