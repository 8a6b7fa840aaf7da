/*
 * Reads vertex positions and triangle strips from a PLY file straight off a stream, one value at a
 * time. plyHasStrips looks at the header alone and tells whether there is a strip element;
 * readPlyStrips parses the header again and goes through the body. Elements come in the header's
 * order, and the stream position is the only link between them, so unwanted values are read and
 * dropped. Polygon faces are among the dropped ones. All errors carry the file's path.
 */
#include "ply_strips.h"
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include "app_error.h"

namespace {

struct Property {
    std::string name, type, countType; // countType set for a list
};
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> props;
};
// The elements keep the file's order, which is also the order of their data.
struct Header {
    std::string format;
    std::vector<Element> elements;
};

// Returns with the stream just behind the end_header line, where the body starts, so the caller
// can go on reading from the same stream.
Header readHeader(std::istream& in, const std::string& path) {
    Header h;
    std::string line;
    if (!std::getline(in, line) || line.rfind("ply", 0) != 0) throw AppError("cannot read '" + path + "': not a PLY file");
    while (std::getline(in, line)) {
        // Without this a CR would stay on the line in files with CR LF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream w(line);
        std::string kw;
        w >> kw;
        if (kw == "format") w >> h.format;
        else if (kw == "element") {
            Element e;
            w >> e.name >> e.count;
            h.elements.push_back(e);
        } else if (kw == "property" && !h.elements.empty()) {
            Property p;
            // For a list the word read here is just "list"; the count type and the item type
            // follow and the latter replaces it.
            w >> p.type;
            if (p.type == "list") w >> p.countType >> p.type;
            w >> p.name;
            h.elements.back().props.push_back(p);
        } else if (kw == "end_header") return h;
    }
    throw AppError("cannot read '" + path + "': its PLY header has no end_header line");
}

int typeSize(const std::string& t) {
    if (t == "char" || t == "uchar" || t == "int8" || t == "uint8") return 1;
    if (t == "short" || t == "ushort" || t == "int16" || t == "uint16") return 2;
    if (t == "int" || t == "uint" || t == "float" || t == "int32" || t == "uint32" || t == "float32") return 4;
    if (t == "double" || t == "float64") return 8;
    return 0;
}

// One binary value of a type as a double, in the file's byte order.
double binaryValue(std::istream& in, const std::string& t, bool big, const std::string& path) {
    unsigned char b[8];
    // At most 8, so the value fits the buffer.
    const int n = typeSize(t);
    if (n == 0) throw AppError("cannot read '" + path + "': unknown PLY type '" + t + "'");
    if (!in.read(reinterpret_cast<char*>(b), n)) throw AppError("cannot read '" + path + "': the file ends early");
    // The copies below expect little-endian bytes, the order of the machine they assume.
    if (big) std::reverse(b, b + n);
    if (t == "float" || t == "float32") { float f; std::memcpy(&f, b, 4); return f; }
    if (t == "double" || t == "float64") { double d; std::memcpy(&d, b, 8); return d; }
    // The float types have returned by now, so a leading u is enough to tell the integer types
    // apart.
    const bool isSigned = t[0] != 'u';
    std::uint64_t u = 0;
    std::memcpy(&u, b, static_cast<size_t>(n));
    if (isSigned) {
        // Sign extension by shifting up and back: the two bytes 0xFFFE read as 65534, the shift is
        // 48 and the result is -2.
        const std::int64_t shift = 64 - 8 * n;
        return static_cast<double>(static_cast<std::int64_t>(u << shift) >> shift);
    }
    return static_cast<double>(u);
}

} // namespace

// Never passes on an AppError: a file that cannot be opened or has a broken header simply gives
// false.
bool plyHasStrips(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        for (const Element& e : readHeader(in, path).elements)
            if (e.name == "tristrips") return true;
    } catch (const AppError&) {
    }
    return false;
}

StripMesh readPlyStrips(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Header h = readHeader(in, path);
    const bool ascii = h.format == "ascii", big = h.format == "binary_big_endian";
    if (!ascii && !big && h.format != "binary_little_endian")
        throw AppError("cannot read '" + path + "': unknown PLY format '" + h.format + "'");
    // One reader for both forms. In ASCII the stream skips blanks and line ends itself and the
    // type is not used; in binary the type sets how many bytes are taken.
    auto value = [&](const std::string& t) {
        if (!ascii) return binaryValue(in, t, big, path);
        double v;
        if (!(in >> v)) throw AppError("cannot read '" + path + "': the file ends early or holds a value that is not a number");
        return v;
    };
    StripMesh out;
    for (const Element& e : h.elements) {
        if (e.name == "vertex") {
            // Positions of x, y and z among the vertex properties, so they may stand in any order
            // and between others. The properties nx x y z give 1, 2, 3.
            int xyz[3] = {-1, -1, -1};
            for (size_t i = 0; i < e.props.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    if (e.props[i].name == std::string(1, static_cast<char>('x' + k))) xyz[k] = static_cast<int>(i);
            if (xyz[0] < 0 || xyz[1] < 0 || xyz[2] < 0) throw AppError("cannot read '" + path + "': its vertices have no x, y and z");
            out.vertices.reserve(e.count);
            for (std::uint64_t v = 0; v < e.count; ++v) {
                double c[3] = {0, 0, 0};
                for (size_t i = 0; i < e.props.size(); ++i) {
                    if (!e.props[i].countType.empty()) throw AppError("cannot read '" + path + "': its vertices carry lists");
                    // Read even when it is no coordinate, to keep the stream in step.
                    const double x = value(e.props[i].type);
                    for (int k = 0; k < 3; ++k)
                        if (xyz[k] == static_cast<int>(i)) c[k] = x;
                }
                out.vertices.emplace_back(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
            }
        } else if (e.name == "tristrips") {
            for (std::uint64_t s = 0; s < e.count; ++s)
                for (const Property& p : e.props) {
                    if (p.countType.empty()) {
                        value(p.type);
                        continue;
                    }
                    const std::uint64_t n = static_cast<std::uint64_t>(value(p.countType));
                    // Takes in the negative restart markers as well, so it is larger than the
                    // number of corners used.
                    out.stripIndices += n;
                    // The last two indices of the running strip, with -1 for none yet. The strip 5
                    // 6 7 8 gives (5, 6, 7) and then (7, 6, 8), which faces the same way.
                    std::int64_t a = -1, b = -1;
                    std::uint64_t inStrip = 0;
                    for (std::uint64_t i = 0; i < n; ++i) {
                        const std::int64_t c = static_cast<std::int64_t>(value(p.type));
                        // Comes after the read, so a list of another name is still consumed.
                        if (p.name != "vertex_indices" && p.name != "vertex_index") continue;
                        if (c < 0) {
                            a = b = -1;
                            inStrip = 0;
                            continue;
                        }
                        // Only vertices already read count, so the vertex element has to stand
                        // before the strips.
                        if (static_cast<std::uint64_t>(c) >= out.vertices.size())
                            throw AppError("cannot read '" + path + "': a strip names vertex " + std::to_string(c) +
                                           " of " + std::to_string(out.vertices.size()));
                        // Strips repeat an index to jump elsewhere, and the flat triangles this
                        // makes are left out. In 0 1 1 2 3 only (1, 2, 3) remains.
                        if (inStrip >= 2 && a != b && b != c && a != c) {
                            // Odd triangles of a strip run the other way round.
                            const bool odd = (inStrip % 2) == 1;
                            out.triangles.insert(out.triangles.end(), {static_cast<std::uint32_t>(odd ? b : a),
                                                                       static_cast<std::uint32_t>(odd ? a : b),
                                                                       static_cast<std::uint32_t>(c)});
                        }
                        a = b;
                        b = c;
                        // Goes up for left-out triangles too, which keeps odd and even in step
                        // with the strip.
                        ++inStrip;
                    }
                }
        } else {
            // Elements before or between these are skipped value by value.
            for (std::uint64_t k = 0; k < e.count; ++k)
                for (const Property& p : e.props) {
                    // A plain property counts as one value, a list as many as its own count says.
                    const std::uint64_t n = p.countType.empty() ? 1 : static_cast<std::uint64_t>(value(p.countType));
                    for (std::uint64_t i = 0; i < n; ++i) value(p.type);
                }
        }
    }
    return out;
}
