#pragma once
// A bounding-volume hierarchy over the captured world-space triangles, built once at capture, that
// answers the in-growth adhesion and collision queries with the same bits as the plain face loop:
// it only narrows down which faces are evaluated, and evaluates them with the same face functions
// (surface_queries.h), keeping the mesh-order tie-breaks and the sequential mirroring.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include "host/max_types.h"
#include "host/point3.h"
#include "model/face_list.h"

struct EmbreeScene;

class SurfaceIndex {
public:
    // Which structure narrows the faces down: our tree, or Embree's point query over the same
    // inflated boxes (when built with Embree; otherwise the tree).
    enum class Backend { Tree, Embree };
    // The index reads the corners from verts and faces when it evaluates a face: both must
    // outlive it unchanged (the climb surface keeps them beside the index).
    static std::shared_ptr<const SurfaceIndex> build(const std::vector<Point3>& verts, const FaceList& faces,
                                                     Backend backend);
    static std::shared_ptr<const SurfaceIndex> build(const std::vector<Point3>& verts,
                                                     const std::vector<std::array<DWORD, 3>>& faces, Backend backend) {
        return build(verts, FaceList(faces), backend);
    }
    // The backend the query mode asks for.
    static std::shared_ptr<const SurfaceIndex> build(const std::vector<Point3>& verts, const FaceList& faces);
    static std::shared_ptr<const SurfaceIndex> build(const std::vector<Point3>& verts,
                                                     const std::vector<std::array<DWORD, 3>>& faces) {
        return build(verts, FaceList(faces));
    }
    static bool embreeAvailable();
    Backend backend() const;

    // Both return false, leaving their outputs alone, for a query outside the range in which the
    // boxes are proven conservative (very far from the mesh, or a huge radius or step); the caller
    // then runs the face loop.
    bool adhesion(const Point3& p, float d, Point3& result) const;
    bool collision(const Point3& start, Point3& e, bool& climbing) const;
    // The plain nearest point on any face within maxDistance (false if none, or if the mesh has
    // too many faces for a tree): not a growth query, the yardstick against other point-query
    // libraries on the same structure.
    bool closestPoint(const Point3& p, float maxDistance, Point3& result) const;

    struct Stats {
        size_t faces = 0;      // faces with an area, in the tree or always tested
        size_t alwaysTested = 0; // faces too badly conditioned for a box: evaluated by every query
        size_t nodes = 0;  // four-wide nodes
        size_t leaves = 0;
        int depth = 0;     // in four-wide nodes
        size_t bytes = 0;
    };
    Stats stats() const;

    // Binary tree node as built (the four-wide tree is collapsed from it), and the root's bounds.
    struct Node {
        float lo[3];
        std::uint32_t count;
        float hi[3];
        std::uint32_t index;
    };
    // A face as the queries evaluate it: corners, the unit normal the face loop computes, and its
    // position in mesh order.
    struct Tri {
        Point3 c0, c1, c2, n;
        std::uint32_t face;
    };
    // A boxed face as the index keeps it: the corners stay in the mesh, a quarter of the bytes a copy
    // of them would take; the normal is kept for the plane test that rejects most
    // faces before their corners are read.
    struct Boxed {
        Point3 n;
        std::uint32_t face;
    };
    // Boxed face i (in leaf order for the tree, mesh order for Embree) with its corners.
    Tri boxedTri(std::uint32_t i) const {
        const Boxed& b = boxed_[i];
        return Tri{verts_[faces_.corner(b.face, 0)], verts_[faces_.corner(b.face, 1)], verts_[faces_.corner(b.face, 2)],
                   b.n, b.face};
    }
    const Boxed& boxed(std::uint32_t i) const { return boxed_[i]; }
    const Point3& boxedCorner0(const Boxed& b) const { return verts_[faces_.corner(b.face, 0)]; }

    // Four children side by side in one cache line, so that one visit tests four boxes in vector
    // registers. Each child's box is kept in bytes against the node's own frame: on axis a, child
    // k's lo is origin + box[a][k] * step and its hi origin + box[a][4 + k] * step (in floats,
    // multiplied then added), rounded outwards, so a box is never smaller than its faces' boxes and
    // a search visits every face it would with the exact boxes. ref: kEmpty, no child (its box
    // bytes mean nothing); low four bits 0: inner child Node4 ref >> 4; otherwise a leaf holding
    // ref & 15 boxed faces from ref >> 4. Normals of a child's faces lie within the spread (a chord
    // length, rounded up) of its cone's axis; a spread above 2 means no cone worth testing.
    static constexpr std::uint32_t kEmpty = ~0u;
    struct alignas(64) Node4 {
        float origin[3], step[3];
        std::uint8_t box[3][8];
        std::uint32_t ref[4];
    };
    // The children's normal cones, beside the node of the same number (two to a cache line): only
    // adhesion reads them, and only for nodes whose boxes are in reach. The axis is kept in steps of
    // 1 / kAxisSteps and the spread in steps of 1 / kSpreadSteps (exact in floats); kNoCone, which
    // decodes above 2, marks a child whose faces face too many ways for a cone to pay.
    static constexpr float kAxisSteps = 32768.0f, kSpreadSteps = 16384.0f;
    static constexpr std::uint16_t kNoCone = 0xffff;
    struct alignas(32) Cone4 {
        std::int16_t axis[3][4];
        std::uint16_t spread[4];
    };

private:
    std::vector<Node4> wide_;  // the root is wide_[0]
    std::vector<Cone4> cones_; // of wide_[i]'s children
    std::vector<Boxed> boxed_; // leaf order
    // The arrays the index was built over, read by boxedTri: they must outlive it unchanged.
    const Point3* verts_ = nullptr;
    FaceList faces_;
    std::vector<Tri> always_;  // mesh order
    float farLimit_ = 0.0f;    // queries reaching farther than this from the tree are declined
    bool declineAll_ = false;  // too many faces for the tree: the face loop answers
    float rootDiag_ = 0.0f;
    int depth_ = 0;
    Node bounds_{};            // of every boxed face
    std::shared_ptr<const EmbreeScene> embree_; // set for the Embree backend, which has no tree
    bool adhesionEmbree(const Point3& p, float d, Point3& result) const;
    bool collisionEmbree(const Point3& start, Point3& e, bool& climbing) const;
    bool closestPointEmbree(const Point3& p, float maxDistance, Point3& result) const;
    // Mirrors e across the candidate faces (face index << 32 | slot) in mesh order, as the face
    // loop does; sorts the candidates.
    bool replayCollisions(std::vector<std::uint64_t>& candidates, const Point3& start, Point3& e) const;
    friend struct SurfaceIndexBuilder;
};

// Which search the in-growth queries use: the face loop (the reference), our tree, Embree, or
// auto (the one that measured fastest: the tree, on every mesh tried). Read once from the host
// setting TENDRILLA_SURFACE_QUERIES ("reference", "index", "embree" or "auto"); tests and
// benchmarks may switch it between calls. The index's backend is chosen when it is built.
enum class SurfaceQueryMode { Reference, Index, Embree, Auto };
extern const SurfaceQueryMode kDefaultSurfaceQueryMode;
SurfaceQueryMode surfaceQueryMode();
void setSurfaceQueryMode(SurfaceQueryMode mode);
