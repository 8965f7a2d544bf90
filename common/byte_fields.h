// Fixed-width little-endian fields in a byte array: what a state saved by one
// process and read back by another (perhaps on another host) is written in,
// whatever the host's own byte order. Arrays of 32-bit fields are copied
// whole where the host is little-endian, which is every host this runs on,
// so that a population of millions of genes costs a copy and no loop.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace byte_fields_detail {

template <typename T>
concept Field32 = sizeof(T) == 4 && (std::is_integral_v<T> || std::is_same_v<T, float>);

inline void putWord(std::vector<std::uint8_t>& out, std::uint64_t word, std::size_t bytes) {
    for (std::size_t b = 0; b < bytes; ++b)
        out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
}

inline std::uint64_t wordAt(const std::uint8_t* at, std::size_t bytes) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < bytes; ++b) word |= std::uint64_t{at[b]} << (8 * b);
    return word;
}

}  // namespace byte_fields_detail

// Appends fields to out.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void u32(std::uint32_t value) { byte_fields_detail::putWord(out_, value, 4); }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void u64(std::uint64_t value) { byte_fields_detail::putWord(out_, value, 8); }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    void f64s(std::span<const double> values) {
        for (const double value : values) f64(value);
    }
    void bytes(std::span<const std::uint8_t> data) {
        out_.insert(out_.end(), data.begin(), data.end());
    }

    template <byte_fields_detail::Field32 T>
    void array(std::span<const T> values) {
        if constexpr (std::endian::native == std::endian::little) {
            const auto* first = reinterpret_cast<const std::uint8_t*>(values.data());
            out_.insert(out_.end(), first, first + values.size_bytes());
        } else {
            for (const T value : values) u32(std::bit_cast<std::uint32_t>(value));
        }
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Takes fields in turn from a byte array. A field past the end reads as zero
// and leaves the reader short (ok() false) for good, so that a caller may
// read a whole record and check once at the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint32_t u32() { return static_cast<std::uint32_t>(word(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64() { return word(8); }
    float f32() { return std::bit_cast<float>(u32()); }
    double f64() { return std::bit_cast<double>(u64()); }
    void f64s(std::span<double> values) {
        for (double& value : values) value = f64();
    }

    // The next count bytes, or an empty span when fewer are left.
    std::span<const std::uint8_t> bytes(std::size_t count) {
        if (!take(count)) return {};
        return data_.subspan(at_ - count, count);
    }

    template <byte_fields_detail::Field32 T>
    void array(std::span<T> values) {
        if (values.empty()) return;
        const std::span<const std::uint8_t> from = bytes(values.size_bytes());
        if (from.empty()) return;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(values.data(), from.data(), from.size());
        } else {
            for (std::size_t k = 0; k < values.size(); ++k) {
                values[k] = std::bit_cast<T>(
                    static_cast<std::uint32_t>(byte_fields_detail::wordAt(&from[4 * k], 4)));
            }
        }
    }

    bool ok() const { return ok_; }
    std::size_t remaining() const { return data_.size() - at_; }

private:
    bool take(std::size_t count) {
        if (!ok_ || count > remaining()) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    std::uint64_t word(std::size_t count) {
        if (!take(count)) return 0;
        return byte_fields_detail::wordAt(&data_[at_ - count], count);
    }

    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
    bool ok_ = true;
};
