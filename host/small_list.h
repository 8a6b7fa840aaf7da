#pragma once
// A short list kept inside its owner up to N items, on the heap beyond: a polygon's corners and
// edge flags, of which a mesh of a million triangles would otherwise make two million small
// allocations on every conversion.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

template <class T, std::size_t N>
class SmallList {
public:
    SmallList() = default;
    SmallList(std::initializer_list<T> items) { assignRange(items.begin(), items.size()); }
    SmallList(const std::vector<T>& items) { assignRange(items.begin(), items.size()); }
    SmallList(const SmallList& o) { assignRange(o.begin(), o.size()); }
    SmallList(SmallList&& o) noexcept { *this = std::move(o); }
    SmallList& operator=(const SmallList& o) {
        if (this != &o) assignRange(o.begin(), o.size());
        return *this;
    }
    SmallList& operator=(SmallList&& o) noexcept {
        if (this == &o) return *this;
        std::copy(o.inline_, o.inline_ + N, inline_);
        heap_ = std::move(o.heap_);
        size_ = o.size_;
        capacity_ = o.capacity_;
        o.size_ = 0;
        o.capacity_ = N;
        return *this;
    }
    SmallList& operator=(std::initializer_list<T> items) {
        assignRange(items.begin(), items.size());
        return *this;
    }
    SmallList& operator=(const std::vector<T>& items) {
        assignRange(items.begin(), items.size());
        return *this;
    }
    void assign(std::size_t n, const T& value) {
        resize(n);
        std::fill(begin(), end(), value);
    }
    // New items are value-initialized; existing ones are kept.
    void resize(std::size_t n) {
        if (n > capacity_) {
            std::unique_ptr<T[]> grown(new T[n]());
            std::copy(begin(), end(), grown.get());
            heap_ = std::move(grown);
            capacity_ = static_cast<std::uint32_t>(n);
        }
        for (std::size_t i = size_; i < n; ++i) data()[i] = T();
        size_ = static_cast<std::uint32_t>(n);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) {
            const std::uint32_t keep = size_;
            resize(std::size_t(capacity_) * 2);
            size_ = keep;
        }
        data()[size_++] = value;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return heap_ ? heap_.get() : inline_; }
    const T* data() const { return heap_ ? heap_.get() : inline_; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

private:
    template <class It>
    void assignRange(It items, std::size_t n) {
        size_ = 0;
        resize(n);
        std::copy(items, items + static_cast<std::ptrdiff_t>(n), begin());
    }
    T inline_[N] = {};
    std::unique_ptr<T[]> heap_; // the items once there were more than N
    // A polygon's corners never number four billion: 32-bit counts keep a face of a million-face
    // conversion 16 bytes smaller.
    std::uint32_t size_ = 0, capacity_ = N;
};
