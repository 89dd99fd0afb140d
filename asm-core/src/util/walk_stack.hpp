#pragma once

// The explicit stack of walks over trees that input can make deep
// (expressions, nested statement lists). The first entries live inside the
// object, so the shallow trees that are the rule cost no allocation; deeper
// walks spill into a heap buffer that doubles as it fills.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace asm_core {

template <typename T, std::size_t InlineCount>
class WalkStack {
    static_assert(InlineCount > 0);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    WalkStack() noexcept = default;
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    ~WalkStack() {
        std::destroy_n(data(), size_);
        if (heap_ != nullptr) {
            ::operator delete(heap_);
        }
    }

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    T& back() noexcept { return data()[size_ - 1]; }
    T& operator[](std::size_t index) noexcept { return data()[index]; }

    // Takes the value first, so pushing a copy of an element is safe.
    void push(T value) {
        if (size_ == capacity_) {
            grow();
        }
        std::construct_at(data() + size_, std::move(value));
        ++size_;
    }

    T pop() noexcept {
        T* top = data() + size_ - 1;
        T value = std::move(*top);
        std::destroy_at(top);
        --size_;
        return value;
    }

private:
    T* data() noexcept {
        return heap_ != nullptr ? heap_ : std::launder(reinterpret_cast<T*>(inline_));
    }

    void grow() {
        std::size_t capacity = capacity_ * 2;
        T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T)));
        T* old = data();
        std::uninitialized_move_n(old, size_, fresh);
        std::destroy_n(old, size_);
        if (heap_ != nullptr) {
            ::operator delete(heap_);
        }
        heap_ = fresh;
        capacity_ = capacity;
    }

    alignas(T) unsigned char inline_[InlineCount * sizeof(T)];
    T* heap_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = InlineCount;
};

} // namespace asm_core
