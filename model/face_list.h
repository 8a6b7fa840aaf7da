#pragma once
// Triangles as three corner indices each, read in place from records that start with them: the
// host mesh's faces (which carry more after the corners) or plain index triples. The records must
// outlive the list unchanged.
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>
#include "host/mesh.h"

class FaceList {
public:
    FaceList() = default;
    explicit FaceList(const std::vector<std::array<DWORD, 3>>& faces)
        : base_(reinterpret_cast<const unsigned char*>(faces.data())), stride_(sizeof(faces[0])), count_(faces.size()) {}
    explicit FaceList(const std::vector<Face>& faces)
        : base_(reinterpret_cast<const unsigned char*>(faces.data())), stride_(sizeof(Face)), count_(faces.size()) {}

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    DWORD corner(size_t f, int k) const {
        DWORD v;
        std::memcpy(&v, base_ + f * stride_ + static_cast<size_t>(k) * sizeof(DWORD), sizeof v);
        return v;
    }
    std::array<DWORD, 3> operator[](size_t f) const { return {corner(f, 0), corner(f, 1), corner(f, 2)}; }
    const void* address(size_t f) const { return base_ + f * stride_; }

private:
    const unsigned char* base_ = nullptr;
    size_t stride_ = sizeof(DWORD) * 3;
    size_t count_ = 0;
};

static_assert(offsetof(Face, v) == 0 && sizeof(Face::v) == 3 * sizeof(DWORD), "a face starts with its corners");
