/*
 * Two thin wrappers over std::vector, one indexed by int and one by size_t. Their index operators
 * check the range and throw the host's exception, while iterators and Tab's vec() reach the
 * elements without that check. As with std::vector, growth may move the elements, so pointers and
 * references into a container do not outlive an append.
 */
#pragma once
// The host's growable containers. Indexing out of range raises the host's range error.
#include <algorithm>
#include <initializer_list>
#include <vector>
#include "max_exceptions.h"

template <class T> class Tab {
public:
    Tab() = default;
    int Count() const { return static_cast<int>(data_.size()); }
    // Negative counts are treated as 0; added elements are value-initialised, so numbers start at
    // zero. The flag is ignored.
    void SetCount(int n, bool = true) { data_.resize(n < 0 ? 0 : static_cast<size_t>(n)); }
    void ZeroCount() { data_.clear(); }
    // Reserves capacity only: Count stays the same, and the new room cannot be indexed until
    // elements are added.
    void Resize(int n) { data_.reserve(n < 0 ? 0 : static_cast<size_t>(n)); }
    // Returns the index of the first element added: appending 2 to a Tab of 3 returns 3.
    int Append(int num, const T* el, int = 0) {
        for (int i = 0; i < num; ++i) data_.push_back(el[i]);
        return Count() - num;
    }
    int Append(const T& el) {
        data_.push_back(el);
        return Count() - 1;
    }
    // The start must be a valid index, but the end is clipped: Delete(3, 10) on five elements
    // removes the last two.
    void Delete(int start, int num) {
        check(start);
        data_.erase(data_.begin() + start, data_.begin() + std::min<size_t>(data_.size(), start + num));
    }
    T& operator[](int i) {
        check(i);
        return data_[static_cast<size_t>(i)];
    }
    const T& operator[](int i) const {
        check(i);
        return data_[static_cast<size_t>(i)];
    }
    T* Addr(int i) { return &(*this)[i]; }
    bool empty() const { return data_.empty(); }
    auto begin() { return data_.begin(); }
    auto end() { return data_.end(); }
    auto begin() const { return data_.begin(); }
    auto end() const { return data_.end(); }
    std::vector<T>& vec() { return data_; }
    const std::vector<T>& vec() const { return data_; }

private:
    void check(int i) const {
        // The sign is tested first, because the cast would turn a negative index into a large
        // positive one.
        if (i < 0 || static_cast<size_t>(i) >= data_.size())
            throw MaxSDK::Util::OutOfRangeException("Invalid index passed into a Max SDK Tab::operator[]");
    }
    std::vector<T> data_;
};

namespace MaxSDK {
template <class T> class Array {
public:
    Array() = default;
    Array(std::initializer_list<T> l) : data_(l) {}
    size_t length() const { return data_.size(); }
    void append(const T& v) { data_.push_back(v); }
    void removeAll() { data_.clear(); }
    T& operator[](size_t i) {
        check(i);
        return data_[i];
    }
    const T& operator[](size_t i) const {
        check(i);
        return data_[i];
    }
    auto begin() { return data_.begin(); }
    auto end() { return data_.end(); }
    auto begin() const { return data_.begin(); }
    auto end() const { return data_.end(); }

private:
    // An unsigned index needs only the upper test; a negative int passed in wraps to a huge value
    // and is refused.
    void check(size_t i) const {
        if (i >= data_.size())
            throw Util::OutOfRangeException("Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
    }
    std::vector<T> data_;
};
} // namespace MaxSDK
