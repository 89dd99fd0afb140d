#pragma once

// The one or two 24-bit words of an encoded DSP56000 instruction, kept
// inline: encoding runs for every instruction in every pass and allocates
// nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dsp56k {

class DspWords {
public:
    DspWords() noexcept = default;
    // Copied member by member: a byte-wise copy inside std::expected would
    // read the bytes of an error value as words.
    DspWords(const DspWords& other) noexcept : words_(other.words_), count_(other.count_) {}
    DspWords& operator=(const DspWords& other) noexcept {
        words_ = other.words_;
        count_ = other.count_;
        return *this;
    }
    explicit DspWords(std::uint32_t word) noexcept { push(word); }
    DspWords(std::uint32_t word, std::uint32_t extension) noexcept {
        push(word);
        push(extension);
    }

    // Appends a word reduced to 24 bits; at most two are kept.
    void push(std::uint32_t word) noexcept {
        if (count_ < words_.size()) {
            words_[count_++] = word & 0xFFFFFF;
        }
    }

    std::size_t size() const noexcept { return count_; }
    std::uint32_t operator[](std::size_t i) const noexcept { return words_[i]; }
    std::span<const std::uint32_t> span() const noexcept { return {words_.data(), count_}; }
    const std::uint32_t* begin() const noexcept { return words_.data(); }
    const std::uint32_t* end() const noexcept { return words_.data() + count_; }

    friend bool operator==(const DspWords& a, const DspWords& b) noexcept {
        return a.count_ == b.count_ && a.words_[0] == b.words_[0] &&
               (a.count_ < 2 || a.words_[1] == b.words_[1]);
    }

private:
    std::array<std::uint32_t, 2> words_{};
    std::uint8_t count_ = 0;
};

} // namespace dsp56k
