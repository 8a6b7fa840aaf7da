// tendrilla.ivy_arrays(): what getIvyData returns, as one NumPy array per field instead of a Python
// object per value. NumPy is imported on first use, so the module itself works without it.
#include <pybind11/numpy.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "python_module.h"
#include "script_engine.h"
#include "values.h"

namespace pyhost {
namespace {

// The block copies in ivyArrays move Point3 and bool memory straight into the array buffers, so
// padding in a Point3 or a wider bool would shift the values after the first.
static_assert(sizeof(Point3) == 3 * sizeof(float) && sizeof(bool) == 1, "NumPy's float32 triples and bools");

// A node entry: position, primaryDirection, adhesion, smoothedAdhesion, length, floatLength,
// climbing. A node list the host packed in this layout is copied field by field; any other list
// is read value by value.
const std::vector<FieldKind> kNodeFields = {FieldKind::Point3, FieldKind::Point3, FieldKind::Point3, FieldKind::Point3,
                                            FieldKind::Float,  FieldKind::Float,  FieldKind::Boolean};

// Throws through hostError, so callers can use the checked value straight after the test that
// calls this.
[[noreturn]] void unexpected(const char* what) { hostError(std::string("getIvyData returned ") + what); }

// A negative size accepts an array of whatever length. The result is a reference into the host's
// value, so it must not outlive the FPValue it came from.
const Array& arrayOf(const Value* v, int size, const char* what) {
    if (!v || v->tag() != ValueTag::Array) unexpected(what);
    const auto& a = *static_cast<const Array*>(v);
    if (size >= 0 && a.size() != size) unexpected(what);
    return a;
}

// The tag is checked before the cast, so T and tag have to name the same value type. The index is
// not checked here; callers first fix the length with arrayOf.
template <typename T>
const T& itemOf(const Array& a, int i, ValueTag tag) {
    const Value* v = a[i];
    if (!v || v->tag() != tag) unexpected("a node entry of another shape");
    return *static_cast<const T*>(v);
}

// An ImportError is replaced by one that says what to install; other errors raised while NumPy
// loads pass through unchanged.
void importNumPy() {
    try {
        py::module_::import("numpy");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        throw py::import_error("tendrilla.ivy_arrays needs NumPy (the Debian package python3-numpy)");
    }
}

// Works in two passes over the roots: the first counts nodes so that each array is allocated once
// at its final size, the second fills them.
py::dict ivyArrays() {
    importNumPy();
    // Taken after the import, so a missing NumPy is reported without waiting for another thread's
    // call. It is held to the end because the loops read the host's values.
    HostTurn turn;
    const FPValue data = script::call(GetCOREInterfaceByName("ZB_Ivy"), "getIvyData", {});
    // A result of another type is passed on as null, which arrayOf turns into the "no array"
    // error.
    const Array& roots = arrayOf(data.type == TYPE_VALUE ? data.v : nullptr, -1, "no array");
    const py::ssize_t R = roots.size();
    py::ssize_t N = 0;
    for (py::ssize_t r = 0; r < R; ++r) N += arrayOf(arrayOf(roots[r], 3, "a root of another shape")[0], -1, "a root without nodes").size();

    py::array_t<float> positions({N, py::ssize_t(3)}), directions({N, py::ssize_t(3)}), adhesion({N, py::ssize_t(3)}),
        smoothed({N, py::ssize_t(3)});
    py::array_t<float> lengths(N), floatLengths(N);
    py::array_t<bool> climbing(N), alive(R);
    py::array_t<std::int32_t> parents(R);
    py::array_t<std::int64_t> offsets(R + 1);
    float* vec[4] = {positions.mutable_data(), directions.mutable_data(), adhesion.mutable_data(), smoothed.mutable_data()};
    float* len = lengths.mutable_data();
    float* flen = floatLengths.mutable_data();
    bool* climb = climbing.mutable_data();
    std::int64_t* off = offsets.mutable_data();
    // The next free row, counted across all roots; both copy paths must advance it by the number
    // of nodes they wrote.
    py::ssize_t k = 0;
    for (py::ssize_t r = 0; r < R; ++r) {
        const Array& root = arrayOf(roots[r], 3, "a root of another shape");
        const Array& nodes = arrayOf(root[0], -1, "a root without nodes");
        // Roots with 3, 0 and 2 nodes give offsets 0, 3, 3, 5: an empty root is a pair of equal
        // offsets.
        off[r] = k;
        alive.mutable_data()[r] = itemOf<Boolean>(root, 1, ValueTag::Boolean).value;
        parents.mutable_data()[r] = itemOf<Integer>(root, 2, ValueTag::Integer).value;
        // Equal field lists guarantee that columns 0 to 6 have the types read below.
        if (const PackedRecords* rec = nodes.packed(); rec && rec->fields() == kNodeFields) {
            // The host keeps the list field by field: one copy of each.
            const auto n = static_cast<std::size_t>(rec->count());
            // The targets are float pointers, so row k starts at float 3 * k: row 5 at float 15.
            for (int c = 0; c < 4; ++c) std::memcpy(vec[c] + 3 * k, rec->point3s(c), n * sizeof(Point3));
            std::memcpy(len + k, rec->floats(4), n * sizeof(float));
            std::memcpy(flen + k, rec->floats(5), n * sizeof(float));
            std::memcpy(climb + k, rec->bools(6), n * sizeof(bool));
            k += rec->count();
            continue;
        }
        for (int i = 0; i < nodes.size(); ++i, ++k) {
            // The length check makes the fixed indices 0 to 6 below valid.
            const Array& node = arrayOf(nodes[i], 7, "a node of another shape");
            for (int c = 0; c < 4; ++c) {
                const Point3& p = itemOf<Point3Value>(node, c, ValueTag::Point3).value;
                vec[c][3 * k] = p.x;
                vec[c][3 * k + 1] = p.y;
                vec[c][3 * k + 2] = p.z;
            }
            len[k] = itemOf<Float>(node, 4, ValueTag::Float).value;
            flen[k] = itemOf<Float>(node, 5, ValueTag::Float).value;
            climb[k] = itemOf<Boolean>(node, 6, ValueTag::Boolean).value;
        }
    }
    // Closes the last root's range; with no roots it is the single entry, 0.
    off[R] = k;

    py::dict out;
    out["positions"] = positions;
    out["directions"] = directions;
    out["adhesion"] = adhesion;
    out["smoothed_adhesion"] = smoothed;
    out["lengths"] = lengths;
    out["float_lengths"] = floatLengths;
    out["climbing"] = climbing;
    out["root_offsets"] = offsets;
    out["alive"] = alive;
    out["parents"] = parents;
    return out;
}

} // namespace

void bindIvyArrays(py::module_& m) {
    // Bound with plain def because ivyArrays takes its turn itself.
    m.def("ivy_arrays", &ivyArrays,
          "ZB_Ivy.getIvyData() as NumPy arrays: per node positions, directions, adhesion, smoothed_adhesion "
          "(N x 3 float32), lengths, float_lengths (float32), climbing (bool); per root alive (bool), parents "
          "(int32), and root_offsets (int64, R + 1): root r holds nodes root_offsets[r] to root_offsets[r + 1].");
}

} // namespace pyhost
