#pragma once
// A file written in large pieces through a checked stream: the text and numbers of OBJ, the
// binary records of PLY. Formatting, not the file, is the cost of such writers.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "app_error.h"
#include "confined_io.h"

class BufferedFile {
public:
    explicit BufferedFile(const std::string& path) : f_(path) {
        if (!f_.ok()) throw AppError(f_.error());
        buf_.reserve(kChunk + 256);
    }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    void text(const char* s) { bytes(s, std::strlen(s)); }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
    void bytes(const char* p, size_t n) {
        buf_.insert(buf_.end(), p, p + n);
        if (buf_.size() >= kChunk) flush();
    }
    void num(float v) {
        char b[32];
        auto r = std::to_chars(b, b + sizeof b, v); // shortest form that reads back the same float
        buf_.insert(buf_.end(), b, r.ptr);
    }
    void num(std::uint64_t v) {
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, v);
        buf_.insert(buf_.end(), b, r.ptr);
    }
    void ch(char c) {
        buf_.push_back(c);
        if (buf_.size() >= kChunk) flush();
    }
    // A value's bytes as the machine holds them (little-endian here).
    template <class T> void put(const T& v) {
        const size_t at = buf_.size();
        buf_.resize(at + sizeof(T));
        std::memcpy(buf_.data() + at, &v, sizeof(T));
        if (buf_.size() >= kChunk) flush();
    }
    // Throws the stream's first failure, which names the file and the cause.
    void close() {
        flush();
        if (!f_.close()) throw AppError(f_.error());
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    void flush() {
        if (!buf_.empty()) f_.Write(buf_.data(), 1, buf_.size());
        buf_.clear();
    }
    CheckedWriteStream f_;
    std::vector<char> buf_;
};
