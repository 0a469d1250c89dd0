// The first values of a subsystem's globals: taken once, at the first call of
// the subsystem's reset, and put back byte for byte on every later call, so a
// test program can run whole in one process with each test seeing the engine
// as the program started it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Arrays and loops rather than folds: clang nests a fold's operands and
// refuses one of more than 256.
template <typename... T>
constexpr size_t StateSnapshot_Bytes() {
    const size_t sizes[] = {sizeof(T)...};
    size_t total = 0;
    for (size_t size : sizes) total += size;
    return total;
}
template <typename... T>
constexpr bool StateSnapshot_AllPlain() {
    const bool plain[] = {std::is_trivially_copyable_v<T>...};
    for (bool p : plain)
        if (!p) return false;
    return true;
}

template <typename... T>
class StateSnapshot {
    static_assert(StateSnapshot_AllPlain<T...>(), "only plain records can be put back byte for byte");

public:
    explicit StateSnapshot(T&... globals) : where_{static_cast<void*>(&globals)...} {
        size_t at = 0;
        for (size_t i = 0; i < kCount; i++) {
            memcpy(first_ + at, where_[i], kSizes[i]);
            at += kSizes[i];
        }
    }

    // True only on the first ask, when the bytes were taken just now and nothing
    // has changed them yet: the subsystem's own resets need not run.
    bool JustKept() { return std::exchange(just_kept_, false); }

    void Restore() const {
        size_t at = 0;
        for (size_t i = 0; i < kCount; i++) {
            memcpy(where_[i], first_ + at, kSizes[i]);
            at += kSizes[i];
        }
    }

private:
    static constexpr size_t kCount = sizeof...(T);
    static constexpr size_t kSizes[kCount] = {sizeof(T)...};
    static constexpr size_t kBytes = StateSnapshot_Bytes<T...>();

    void* where_[kCount];
    uint8_t first_[kBytes];
    bool just_kept_ = true;
};
