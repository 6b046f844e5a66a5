#include "text/utf8_validator.h"

#include <cstdint>
#include <cstring>

#include "simd/simd_level.h"
#include "simd/utf8_kernels.h"

namespace veradiroz {

namespace {

// One character at a time: ASCII runs eight bytes at a time, otherwise the
// lead byte gives the length and the range of the second byte, which rules
// out overlong forms, surrogates and code points above U+10FFFF.
simd::Utf8Check CheckUtf8Scalar(const unsigned char* data, std::size_t size) {
    simd::Utf8Check result;
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        result.nonAscii = true;
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            result.valid = false;
            return result;
        }
        if (size - i < length || data[i + 1] < low || data[i + 1] > high) {
            result.valid = false;
            return result;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!IsUtf8Continuation(data[i + k])) {
                result.valid = false;
                return result;
            }
        }
        i += length;
    }
    return result;
}

// How many bytes the character starting with lead has; 0 when no valid
// character starts with it.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

}  // namespace

Utf8Validator::Utf8Validator() : Utf8Validator(Fastest()) {}

Utf8Validator::Utf8Validator(Kernel kernel) : kernel_(Available(kernel) ? kernel : Kernel::Scalar) {}

// The processor's instruction sets as simd_level found them, so that
// VERADIROZ_SIMD caps the kernels named here too.
bool Utf8Validator::Available(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar:
        return true;
    case Kernel::Ssse3:
        return simd::SimdAvailable() >= simd::SimdLevel::Ssse3;
    case Kernel::Avx2:
        return simd::SimdAvailable() >= simd::SimdLevel::Avx2;
    }
    return false;
}

Utf8Validator::Kernel Utf8Validator::Fastest() {
    const simd::SimdLevel level = simd::SimdInUse();
    return level >= simd::SimdLevel::Avx2    ? Kernel::Avx2
           : level >= simd::SimdLevel::Ssse3 ? Kernel::Ssse3
                                             : Kernel::Scalar;
}

bool Utf8Validator::CheckWhole(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    simd::Utf8Check check;
    switch (kernel_) {
    case Kernel::Scalar:
        check = CheckUtf8Scalar(bytes, size);
        break;
#if defined(__x86_64__)
    case Kernel::Ssse3:
        check = simd::CheckUtf8Ssse3(bytes, size);
        break;
    case Kernel::Avx2:
        check = simd::CheckUtf8Avx2(bytes, size);
        break;
#else
    case Kernel::Ssse3:
    case Kernel::Avx2:
        check = CheckUtf8Scalar(bytes, size);  // never chosen: Available says no
        break;
#endif
    }
    nonAscii_ |= check.nonAscii;
    return check.valid;
}

// The kernels check texts that are whole on their own. Each piece is
// therefore cut after its last whole character; the cut-off start of a
// character is completed from the next piece and checked on its own. On
// valid UTF-8 the cuts fall between characters, so the pieces are valid
// exactly when the whole text is.
bool Utf8Validator::Feed(std::string_view piece) {
    if (failed_) {
        return false;
    }
    if (carrySize_ > 0) {
        const std::size_t need = SequenceLength(static_cast<unsigned char>(carry_[0]));
        const std::size_t take = std::min(need - carrySize_, piece.size());
        if (take > 0) {
            std::memcpy(carry_ + carrySize_, piece.data(), take);
        }
        carrySize_ += take;
        piece.remove_prefix(take);
        if (carrySize_ < need) {
            return true;
        }
        carrySize_ = 0;
        if (!CheckWhole(carry_, need)) {
            failed_ = true;
            return false;
        }
    }
    // The last byte that is no continuation byte, within the last four: a
    // character that starts there and reaches past the end is carried over.
    std::size_t cut = piece.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, piece.size()); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if (!IsUtf8Continuation(byte)) {
            const std::size_t need = SequenceLength(byte);
            if (need > back) {
                cut = piece.size() - back;
            }
            break;
        }
    }
    if (!CheckWhole(piece.data(), cut)) {
        failed_ = true;
        return false;
    }
    carrySize_ = piece.size() - cut;
    // An empty piece may have no data pointer at all.
    if (carrySize_ > 0) {
        std::memcpy(carry_, piece.data() + cut, carrySize_);
    }
    nonAscii_ |= carrySize_ > 0;
    return true;
}

bool Utf8Validator::Finish() const { return !failed_ && carrySize_ == 0; }

}  // namespace veradiroz
