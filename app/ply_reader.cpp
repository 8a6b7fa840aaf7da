/*
 * Reads a PLY file whole into memory, parses the text header into a list of elements and their
 * properties, then walks the data in exactly that order. The data carries no markers of its own,
 * so values nobody wants must still be read to reach the next one. One reader hides whether values
 * are text or binary and gives each as a double. Faces and strips both end up as plain index
 * triples, checked against the vertices read so far. Problems in the content are thrown as
 * AppError.
 */
#include "ply_reader.h"
#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include "app_error.h"

namespace {

// A value type: its size in bytes and kind, decided once per property rather than per value.
struct Type {
    int size = 0;
    char kind = 'i'; // i signed, u unsigned, f float
};

struct Property {
    std::string name, type, countType; // countType set for a list
    Type t, ct;
    bool indices = false; // the vertex index list of a face or strip
};
// The properties stay in header order, which is the order their values follow each other in each
// of the count records.
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> props;
};

// Gives 0 for a name it does not know, which the header parser turns into an error, so the reader
// only meets sizes 1, 2, 4 and 8.
int typeSize(const std::string& t) {
    if (t == "char" || t == "uchar" || t == "int8" || t == "uint8") return 1;
    if (t == "short" || t == "ushort" || t == "int16" || t == "uint16") return 2;
    if (t == "int" || t == "uint" || t == "float" || t == "int32" || t == "uint32" || t == "float32") return 4;
    if (t == "double" || t == "float64") return 8;
    return 0;
}

// Values off the file's bytes, checked against its end.
class Reader {
public:
    Reader(std::vector<char> data, size_t at, bool ascii, bool big)
        : d_(std::move(data)), at_(at), ascii_(ascii), big_(big) {}

    // A list count or a vertex index: a whole number the 64-bit integers hold (casting anything
    // else, NaN among it, would be undefined).
    std::int64_t whole(const Type& t) {
        // Negative numbers pass, since strips use them as separators; callers check the range
        // themselves.
        const double v = value(t);
        if (!(v >= -0x1p62 && v <= 0x1p62) || v != std::floor(v))
            throw AppError("a list count or vertex index is not a whole number");
        return static_cast<std::int64_t>(v);
    }

    double value(const Type& t) {
        // from_chars does not skip white space, line ends included, so it is stepped over first.
        if (ascii_) {
            while (at_ < d_.size() && std::isspace(static_cast<unsigned char>(d_[at_]))) ++at_;
            double v = 0.0;
            auto r = std::from_chars(d_.data() + at_, d_.data() + d_.size(), v);
            if (r.ec != std::errc() || at_ >= d_.size())
                throw AppError("the file ends early or holds a value that is not a number");
            at_ = static_cast<size_t>(r.ptr - d_.data());
            return v;
        }
        const int n = t.size;
        // The position never passes the end of the data, so this subtraction cannot wrap round.
        if (d_.size() - at_ < static_cast<size_t>(n)) throw AppError("the file ends early");
        unsigned char b[8];
        std::memcpy(b, d_.data() + at_, static_cast<size_t>(n));
        at_ += static_cast<size_t>(n);
        // The copies below take the bytes in little-endian order, so big-endian ones are turned
        // round first.
        if (big_) std::reverse(b, b + n);
        if (t.kind == 'f' && n == 4) {
            float f;
            std::memcpy(&f, b, 4);
            return f;
        }
        if (t.kind == 'f') {
            double v;
            std::memcpy(&v, b, 8);
            return v;
        }
        std::uint64_t u = 0;
        std::memcpy(&u, b, static_cast<size_t>(n));
        if (t.kind == 'i') {
            // Moves the value's sign bit to the top and back down to spread it. The byte 0xFE is
            // 254 in u; shifted by 56 each way it becomes -2.
            const int shift = 64 - 8 * n;
            return static_cast<double>(static_cast<std::int64_t>(u << shift) >> shift);
        }
        return static_cast<double>(u);
    }

private:
    std::vector<char> d_;
    size_t at_;
    bool ascii_, big_;
};

} // namespace

PlyMesh readPly(const std::string& path) {
    // In one read of the file's size: a character at a time is a tenth of a large file's import.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> data;
    if (in) {
        // The file was opened at its end, so the position is its size. A file that cannot be
        // opened leaves the data empty and is reported below as a header without end_header.
        const std::streamoff size = in.tellg();
        in.seekg(0);
        data.resize(size > 0 ? static_cast<size_t>(size) : 0);
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<size_t>(in.gcount()));
    }
    // The header, line by line up to end_header.
    std::vector<Element> elements;
    std::string format;
    size_t at = 0;
    bool ended = false, first = true;
    while (!ended && at < data.size()) {
        size_t nl = at;
        while (nl < data.size() && data[nl] != '\n') ++nl;
        std::string line(data.data() + at, nl - at);
        // Left just past the line end, so after end_header this is where the data begins; a last
        // line without a line end stops at the size.
        at = std::min(nl + 1, data.size());
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first && line.rfind("ply", 0) != 0) throw AppError("not a PLY file");
        first = false;
        std::istringstream w(line);
        std::string kw;
        w >> kw;
        if (kw == "format") w >> format;
        else if (kw == "element") {
            Element e;
            w >> e.name >> e.count;
            elements.push_back(e);
        } else if (kw == "property" && !elements.empty()) {
            Property p;
            w >> p.type;
            // In "property list uchar int vertex_indices" the first word read is "list"; the count
            // type is then uchar and the type int.
            if (p.type == "list") w >> p.countType >> p.type;
            w >> p.name;
            auto type = [&](const std::string& name) {
                Type t{typeSize(name), name[0] == 'u' ? 'u' : (name[0] == 'f' || name == "double") ? 'f' : 'i'};
                if (t.size == 0) throw AppError("unknown PLY type '" + name + "'");
                return t;
            };
            p.t = type(p.type);
            if (!p.countType.empty()) p.ct = type(p.countType);
            p.indices = !p.countType.empty() && (p.name == "vertex_indices" || p.name == "vertex_index");
            elements.back().props.push_back(p);
        } else if (kw == "end_header") ended = true;
    }
    if (!ended) throw AppError("its PLY header has no end_header line");
    const bool ascii = format == "ascii", big = format == "binary_big_endian";
    if (!ascii && !big && format != "binary_little_endian")
        throw AppError("unknown PLY format '" + format + "'");
    Reader r(std::move(data), at, ascii, big);

    PlyMesh out;
    // Only vertices already read count, so the vertex element has to come before the faces that
    // name them.
    auto addVertex = [&](std::int64_t c) {
        if (c < 0 || static_cast<std::uint64_t>(c) >= out.vertices.size())
            throw AppError("a face names vertex " + std::to_string(c) + " of " +
                           std::to_string(out.vertices.size()));
        return static_cast<std::uint32_t>(c);
    };
    for (const Element& e : elements) {
        const bool faces = e.name == "face", strips = e.name == "tristrips";
        // Counts records as the header declares them: a strip is one here, however many triangles
        // it gives.
        if (faces || strips) out.declaredFaces += e.count;
        if (e.name == "vertex") {
            // Each slot holds the index of the property that feeds it, or -1. The first matching
            // property wins, so with both u and s in a file the earlier one is used.
            int slot[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // x y z u v nx ny nz
            const char* names[8][4] = {{"x", "", "", ""},
                                       {"y", "", "", ""},
                                       {"z", "", "", ""},
                                       {"u", "s", "texture_u", "texture_s"},
                                       {"v", "t", "texture_v", "texture_t"},
                                       {"nx", "", "", ""},
                                       {"ny", "", "", ""},
                                       {"nz", "", "", ""}};
            for (size_t i = 0; i < e.props.size(); ++i) {
                if (!e.props[i].countType.empty()) throw AppError("its vertices carry lists");
                for (int k = 0; k < 8; ++k)
                    for (const char* n : names[k])
                        if (*n && e.props[i].name == n && slot[k] < 0) slot[k] = static_cast<int>(i);
            }
            if (slot[0] < 0 || slot[1] < 0 || slot[2] < 0) throw AppError("its vertices have no x, y and z");
            // Incomplete sets are dropped, so the arrays are either empty or have an entry for
            // each vertex.
            const bool uv = slot[3] >= 0 && slot[4] >= 0, normal = slot[5] >= 0 && slot[6] >= 0 && slot[7] >= 0;
            out.vertices.reserve(e.count);
            if (uv) out.uvs.reserve(e.count * 2);
            if (normal) out.normals.reserve(e.count * 3);
            for (std::uint64_t v = 0; v < e.count; ++v) {
                double c[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                for (size_t i = 0; i < e.props.size(); ++i) {
                    const double x = r.value(e.props[i].t);
                    for (int k = 0; k < 8; ++k)
                        if (slot[k] == static_cast<int>(i)) c[k] = x;
                }
                out.vertices.emplace_back(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
                if (uv) out.uvs.insert(out.uvs.end(), {static_cast<float>(c[3]), static_cast<float>(c[4])});
                if (normal)
                    out.normals.insert(out.normals.end(), {static_cast<float>(c[5]), static_cast<float>(c[6]), static_cast<float>(c[7])});
            }
            continue;
        }
        if (faces) out.triangles.reserve(out.triangles.size() + e.count * 3);
        for (std::uint64_t k = 0; k < e.count; ++k)
            for (const Property& p : e.props) {
                const bool indices = (faces || strips) && p.indices;
                // A property that is no list is treated as a list of one value.
                const std::int64_t listed = p.countType.empty() ? 1 : r.whole(p.ct);
                if (listed < 0) throw AppError("a list has a negative count");
                const std::uint64_t n = static_cast<std::uint64_t>(listed);
                if (!indices) {
                    // The values are dropped, but reading them moves the reader on to the next
                    // property.
                    for (std::uint64_t i = 0; i < n; ++i) r.value(p.t);
                    continue;
                }
                if (faces) {
                    // A polygon as a fan from its first corner; triangles that repeat a corner
                    // are left out, as Assimp's degenerate search leaves them out of other formats.
                    std::uint32_t a = 0, b = 0;
                    // The corners 4 5 6 7 give the triangles 4 5 6 and 4 6 7. A face of fewer than
                    // three corners gives none, though its indices are still checked.
                    for (std::uint64_t i = 0; i < n; ++i) {
                        const std::uint32_t c = addVertex(r.whole(p.t));
                        if (i == 0) a = c;
                        else if (i >= 2 && a != b && b != c && a != c) out.triangles.insert(out.triangles.end(), {a, b, c});
                        b = c;
                    }
                    continue;
                }
                std::int64_t a = -1, b = -1;
                std::uint64_t inStrip = 0;
                for (std::uint64_t i = 0; i < n; ++i) {
                    const std::int64_t c = r.whole(p.t);
                    // A negative index ends the strip and starts another within the same list: 0 1
                    // 2 3 -1 4 5 6 gives 0 1 2, then 2 1 3, then 4 5 6.
                    if (c < 0) {
                        a = b = -1;
                        inStrip = 0;
                        continue;
                    }
                    addVertex(c);
                    if (inStrip >= 2 && a != b && b != c && a != c) {
                        // Odd triangles of a strip run the other way round.
                        const bool odd = (inStrip % 2) == 1;
                        out.triangles.insert(out.triangles.end(), {static_cast<std::uint32_t>(odd ? b : a),
                                                                   static_cast<std::uint32_t>(odd ? a : b),
                                                                   static_cast<std::uint32_t>(c)});
                    }
                    a = b;
                    b = c;
                    // Corners count even when their triangle was left out for repeating one, so
                    // that the later triangles keep their turn of direction.
                    ++inStrip;
                }
            }
    }
    return out;
}
