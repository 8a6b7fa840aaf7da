#include "import_sandbox.h"
#include <assimp/Importer.hpp>
#include <assimp/ai_assert.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "app_error.h"
#include "atomic_file.h"
#include "confined_io.h"
#include "ply_reader.h"
#include "sandbox.h"

// Assimp's post-processing asserts on some malformed meshes that its validation lets through
// (Triangulate, on a PLY whose properties are garbled), and its assertions abort the process. The
// library calls this handler through its procedure linkage table, so ours takes its place and turns
// the assertion into an exception: ReadFile catches it and returns no scene.
namespace Assimp {
void aiAssertViolation(const char* failedExpression, const char* file, int line) {
    throw std::runtime_error(std::string("Assimp's check ") + failedExpression + " failed (" + file + ":" +
                             std::to_string(line) + ")");
}
} // namespace Assimp


const double* ParsedScene::number(const std::string& key) const {
    for (const auto& [k, v] : numbers)
        if (k == key) return &v;
    return nullptr;
}

namespace {

// Assimp's reasons can quote the file; one line of plain text, and no long or odd quoted runs, so
// that a file's contents do not reach the terminal.
std::string plainReason(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    std::string out;
    for (size_t i = 0; i < line.size() && out.size() < 160; ++i) {
        char c = line[i];
        if (c == '\'' || c == '"' || c == '<') {
            char close = c == '<' ? '>' : c;
            size_t end = line.find(close, i + 1);
            if (end != std::string::npos) {
                std::string inner = line.substr(i + 1, end - i - 1);
                bool tame = inner.size() <= 32;
                for (unsigned char ch : inner)
                    if (!std::isalnum(ch) && ch != '_' && ch != '.' && ch != '-' && ch != ' ') tame = false;
                out += c + (tame ? inner : std::string("...")) + close;
                i = end;
                continue;
            }
        }
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return out;
}

// PLY and OFF headers state their element counts, and the reader allocates for them before it
// reads a byte more: a header claiming billions of vertices in a small file would take all memory.
// Every element takes at least one byte of the file in either encoding. Assimp also never returns
// from a PLY header that does not end.
void checkHeader(const std::string& path, const std::string& ext) {
    if (ext != "ply" && ext != "off") return;
    std::error_code ec;
    const unsigned long long size = std::filesystem::file_size(path, ec);
    if (ec) return;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    unsigned long long declared = 0;
    auto add = [&declared](const std::string& count) {
        unsigned long long n = 0;
        try {
            n = std::stoull(count);
        } catch (const std::out_of_range&) {
            n = ~0ull; // the reader's own parse wraps such a number to anything
        } catch (...) {
            return; // the reader reports a malformed header itself
        }
        declared = n > ~0ull - declared ? ~0ull : declared + n;
    };
    if (ext == "ply") {
        bool ended = false;
        for (int lines = 0; lines < 4096 && !ended && std::getline(in, line); ++lines) {
            std::istringstream words(line);
            std::string kw, name, count;
            words >> kw;
            ended = kw == "end_header";
            if (kw == "element" && words >> name >> count) add(count);
        }
        if (!ended) throw AppError("its PLY header has no end_header line (in its first 4096 lines)");
    } else {
        // "OFF" (possibly with the counts on the same line), comments, then "vertices faces edges".
        std::string word;
        int counts = 0;
        while (counts < 2 && in >> word) {
            if (word[0] == '#') {
                std::getline(in, line);
                continue;
            }
            if (!std::isdigit(static_cast<unsigned char>(word[0]))) {
                if (counts > 0) break;
                continue;
            }
            add(word);
            ++counts;
        }
    }
    if (declared > size)
        throw AppError(std::string("its header declares ") +
                       (declared == ~0ull ? std::string("an impossible number of") : std::to_string(declared)) +
                       " vertices and faces, more than a file of " + std::to_string(size) + " bytes can hold");
}

// Assimp's OFF reader clamps face indices beyond the vertices to the last vertex, making faces
// the file does not have. The vertex lines are skipped, the face lines checked.
void checkOffIndices(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    auto next = [&](std::istringstream& words) {
        while (std::getline(in, line)) {
            std::string::size_type hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            words = std::istringstream(line);
            return true;
        }
        return false;
    };
    std::istringstream words;
    if (!next(words)) return;
    std::string first;
    words >> first;
    if (first.find("OFF") == std::string::npos) return; // not a header the check knows
    long long nv = 0, nf = 0;
    if (!(words >> nv)) {
        if (!next(words) || !(words >> nv)) return;
    }
    if (!(words >> nf) || nv < 0 || nf < 0) return; // the reader reports a malformed header
    for (long long v = 0; v < nv; ++v)
        if (!next(words)) return;
    for (long long f = 0; f < nf; ++f) {
        if (!next(words)) return;
        long long k = 0;
        if (!(words >> k)) return;
        for (long long j = 0; j < k; ++j) {
            long long idx = 0;
            if (!(words >> idx)) break;
            if (idx < 0 || idx >= nv)
                throw AppError("face " + std::to_string(f + 1) + " refers to vertex " + std::to_string(idx) +
                               ", but the file has " + std::to_string(nv) + " vertices (numbered from 0)");
        }
    }
}

void copyMatrix(const aiMatrix4x4& m, float* out) {
    const float* rows[4] = {m[0], m[1], m[2], m[3]};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = rows[r][c];
}

ParsedScene fromAssimp(const aiScene* scene) {
    ParsedScene out;
    out.meshes.resize(scene->mNumMeshes);
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* m = scene->mMeshes[i];
        ParsedMesh& pm = out.meshes[i];
        pm.name = m->mName.C_Str();
        const size_t n = m->mNumVertices;
        pm.positions.resize(n * 3);
        for (size_t v = 0; v < n; ++v) {
            pm.positions[v * 3] = m->mVertices[v].x;
            pm.positions[v * 3 + 1] = m->mVertices[v].y;
            pm.positions[v * 3 + 2] = m->mVertices[v].z;
        }
        if (m->mNormals) {
            pm.normals.resize(n * 3);
            for (size_t v = 0; v < n; ++v) {
                pm.normals[v * 3] = m->mNormals[v].x;
                pm.normals[v * 3 + 1] = m->mNormals[v].y;
                pm.normals[v * 3 + 2] = m->mNormals[v].z;
            }
        }
        if (m->mTextureCoords[0]) {
            pm.uvs.resize(n * 2);
            for (size_t v = 0; v < n; ++v) {
                pm.uvs[v * 2] = m->mTextureCoords[0][v].x;
                pm.uvs[v * 2 + 1] = m->mTextureCoords[0][v].y;
            }
        }
        if (m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) {
            pm.indices.reserve(static_cast<size_t>(m->mNumFaces) * 3);
            for (unsigned f = 0; f < m->mNumFaces; ++f) {
                const aiFace& face = m->mFaces[f];
                if (face.mNumIndices != 3) continue;
                pm.indices.insert(pm.indices.end(), face.mIndices, face.mIndices + 3);
            }
        }
    }
    // Depth first without recursion: a file may nest its nodes deeper than a stack holds.
    std::vector<std::pair<const aiNode*, std::int32_t>> stack{{scene->mRootNode, -1}};
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        ParsedNode pn;
        pn.name = node->mName.C_Str();
        pn.parent = parent;
        copyMatrix(node->mTransformation, pn.transform);
        pn.meshes.assign(node->mMeshes, node->mMeshes + node->mNumMeshes);
        std::int32_t self = static_cast<std::int32_t>(out.nodes.size());
        out.nodes.push_back(std::move(pn));
        for (unsigned c = node->mNumChildren; c-- > 0;) stack.emplace_back(node->mChildren[c], self);
    }
    if (const aiMetadata* md = scene->mMetaData) {
        for (unsigned i = 0; i < md->mNumProperties; ++i) {
            std::string key = md->mKeys[i].C_Str();
            const aiMetadataEntry& e = md->mValues[i];
            if (!e.mData) continue;
            switch (e.mType) {
            case AI_BOOL: out.numbers.emplace_back(key, *static_cast<bool*>(e.mData) ? 1.0 : 0.0); break;
            case AI_INT32: out.numbers.emplace_back(key, *static_cast<int32_t*>(e.mData)); break;
            case AI_UINT64: out.numbers.emplace_back(key, static_cast<double>(*static_cast<uint64_t*>(e.mData))); break;
            case AI_FLOAT: out.numbers.emplace_back(key, *static_cast<float*>(e.mData)); break;
            case AI_DOUBLE: out.numbers.emplace_back(key, *static_cast<double*>(e.mData)); break;
            case AI_AISTRING: out.texts.emplace_back(key, static_cast<aiString*>(e.mData)->C_Str()); break;
            default: break;
            }
        }
    }
    return out;
}

// One mesh at the root, as the file has no nodes.
ParsedScene fromPly(PlyMesh ply) {
    static_assert(sizeof(Point3) == 3 * sizeof(float));
    ParsedScene out;
    ParsedMesh& m = out.meshes.emplace_back();
    m.positions.resize(ply.vertices.size() * 3);
    if (!ply.vertices.empty()) std::memcpy(m.positions.data(), ply.vertices.data(), m.positions.size() * sizeof(float));
    m.uvs = std::move(ply.uvs);
    m.normals = std::move(ply.normals);
    m.indices = std::move(ply.triangles);
    ParsedNode& root = out.nodes.emplace_back();
    for (int i = 0; i < 16; ++i) root.transform[i] = i % 5 == 0 ? 1.0f : 0.0f;
    root.meshes.push_back(0);
    out.declaredFaces = static_cast<std::int64_t>(ply.declaredFaces);
    return out;
}

// ---- bytes

constexpr std::uint32_t kMagic = 0x31435354; // "TSC1"

// One walk for both passes: with no buffer it only counts. Arrays start on 8-byte boundaries so
// that the reader can copy them out as typed ranges.
struct Writer {
    char* out = nullptr;
    size_t pos = 0;
    void raw(const void* p, size_t n) {
        if (out && n) std::memcpy(out + pos, p, n);
        pos += n;
    }
    void align() {
        size_t pad = (8 - pos % 8) % 8;
        if (out) std::memset(out + pos, 0, pad);
        pos += pad;
    }
    void u64(std::uint64_t v) { raw(&v, 8); }
    void str(const std::string& s) {
        u64(s.size());
        raw(s.data(), s.size());
        align();
    }
    template <class T> void vec(const std::vector<T>& v) {
        u64(v.size());
        raw(v.data(), v.size() * sizeof(T));
        align();
    }
};

struct Reader {
    const char* p;
    const char* end;
    [[noreturn]] static void bad() { throw AppError("the reader's answer is malformed"); }
    void raw(void* dst, size_t n) {
        if (n > static_cast<size_t>(end - p)) bad();
        std::memcpy(dst, p, n);
        p += n;
    }
    void align() {
        size_t pad = (8 - reinterpret_cast<std::uintptr_t>(p) % 8) % 8;
        if (pad > static_cast<size_t>(end - p)) bad();
        p += pad;
    }
    std::uint64_t u64() {
        std::uint64_t v;
        raw(&v, 8);
        return v;
    }
    // A count of items of the given size that the rest of the bytes can hold.
    size_t count(size_t itemBytes) {
        std::uint64_t n = u64();
        if (n > static_cast<std::uint64_t>(end - p) / (itemBytes ? itemBytes : 1)) bad();
        return static_cast<size_t>(n);
    }
    std::string str() {
        size_t n = count(1);
        std::string s(p, n);
        p += n;
        align();
        return s;
    }
    template <class T> void vec(std::vector<T>& v) {
        size_t n = count(sizeof(T));
        const T* first = reinterpret_cast<const T*>(p); // aligned by the writer, checked by the reader
        v.assign(first, first + n);
        p += n * sizeof(T);
        align();
    }
};

template <class W> void walk(W& w, const ParsedScene& s) {
    w.u64(kMagic);
    w.u64(s.meshes.size());
    for (const ParsedMesh& m : s.meshes) {
        w.str(m.name);
        w.vec(m.positions);
        w.vec(m.normals);
        w.vec(m.uvs);
        w.vec(m.indices);
    }
    w.u64(s.nodes.size());
    for (const ParsedNode& n : s.nodes) {
        w.str(n.name);
        w.raw(&n.parent, 4);
        w.raw(n.transform, sizeof n.transform);
        w.align();
        w.vec(n.meshes);
    }
    w.u64(s.numbers.size());
    for (const auto& [k, v] : s.numbers) {
        w.str(k);
        w.raw(&v, 8);
    }
    w.u64(s.texts.size());
    for (const auto& [k, v] : s.texts) {
        w.str(k);
        w.str(v);
    }
    w.u64(s.refused.size());
    for (const std::string& r : s.refused) w.str(r);
    w.raw(&s.declaredFaces, 8);
}

bool allFinite(const std::vector<float>& v) {
    // On the bits, branch-free, so that the loop runs in vector lanes: all exponent bits set is an
    // infinity or a NaN.
    std::uint32_t bad = 0;
    const std::uint32_t* bits = reinterpret_cast<const std::uint32_t*>(v.data());
    for (size_t i = 0; i < v.size(); ++i) bad |= static_cast<std::uint32_t>((bits[i] & 0x7f800000u) == 0x7f800000u);
    return bad == 0;
}

} // namespace

size_t serializedSize(const ParsedScene& s) {
    Writer counter;
    walk(counter, s);
    return counter.pos;
}

void serializeInto(const ParsedScene& s, char* out) {
    Writer w{out, 0};
    walk(w, s);
}

std::vector<char> serializeScene(const ParsedScene& s) {
    std::vector<char> b(serializedSize(s));
    serializeInto(s, b.data());
    return b;
}

ParsedScene deserializeScene(const char* data, size_t size) {
    if (reinterpret_cast<std::uintptr_t>(data) % 8) Reader::bad();
    Reader r{data, data + size};
    if (r.u64() != kMagic) Reader::bad();
    ParsedScene s;
    s.meshes.resize(r.count(40)); // the least bytes a mesh takes
    for (ParsedMesh& m : s.meshes) {
        m.name = r.str();
        r.vec(m.positions);
        r.vec(m.normals);
        r.vec(m.uvs);
        r.vec(m.indices);
    }
    s.nodes.resize(r.count(88));
    for (ParsedNode& n : s.nodes) {
        n.name = r.str();
        r.raw(&n.parent, 4);
        r.raw(n.transform, sizeof n.transform);
        r.align();
        r.vec(n.meshes);
    }
    s.numbers.resize(r.count(16));
    for (auto& [k, v] : s.numbers) {
        k = r.str();
        r.raw(&v, 8);
    }
    s.texts.resize(r.count(16));
    for (auto& [k, v] : s.texts) {
        k = r.str();
        v = r.str();
    }
    s.refused.resize(r.count(8));
    for (std::string& x : s.refused) x = r.str();
    r.raw(&s.declaredFaces, 8);
    if (r.p != r.end) Reader::bad();
    return s;
}

ParsedScene deserializeScene(const std::vector<char>& bytes) {
    // A vector's buffer comes from operator new: aligned for any scalar.
    return deserializeScene(bytes.data(), bytes.size());
}

void validateScene(const ParsedScene& s) {
    for (size_t i = 0; i < s.meshes.size(); ++i) {
        const ParsedMesh& m = s.meshes[i];
        const std::string which = "mesh " + std::to_string(i + 1);
        const size_t n = m.positions.size() / 3;
        if (m.positions.size() % 3 || (!m.normals.empty() && m.normals.size() != m.positions.size()) ||
            (!m.uvs.empty() && m.uvs.size() != n * 2) || m.indices.size() % 3)
            throw AppError(which + " has arrays of mismatched lengths");
        std::uint32_t top = 0;
        for (std::uint32_t v : m.indices) top = v > top ? v : top;
        if (!m.indices.empty() && top >= n)
            throw AppError(which + " has a face that refers to vertex " + std::to_string(top) + " of " + std::to_string(n));
        if (!allFinite(m.positions)) throw AppError(which + " has a vertex with an infinite or undefined coordinate");
        if (!allFinite(m.normals)) throw AppError(which + " has an infinite or undefined normal");
        if (!allFinite(m.uvs)) throw AppError(which + " has an infinite or undefined texture coordinate");
    }
    if (s.nodes.empty() || s.nodes[0].parent != -1) throw AppError("the scene has no root node");
    for (size_t i = 0; i < s.nodes.size(); ++i) {
        const ParsedNode& n = s.nodes[i];
        if (i > 0 && (n.parent < 0 || static_cast<size_t>(n.parent) >= i))
            throw AppError("node " + std::to_string(i) + " has no parent before it");
        for (std::uint32_t m : n.meshes)
            if (m >= s.meshes.size()) throw AppError("node " + std::to_string(i) + " refers to a missing mesh");
        for (float x : n.transform)
            if (!std::isfinite(x)) throw AppError("node '" + plainReason(n.name) + "' has an infinite or undefined transform");
    }
}

ParsedScene parseSceneFile(const std::string& path) {
    const std::string ext = fileExtension(path);
    checkHeader(path, ext);
    if (ext == "ply") {
        try {
            return fromPly(readPly(path));
        } catch (const AppError& e) {
            throw AppError(plainReason(e.what())); // the reader quotes names from the header
        }
    }
    if (ext == "off") checkOffIndices(path);
    Assimp::Importer importer;
    auto* io = new ConfinedReadIO(path); // the importer owns it
    importer.SetIOHandler(io);
    // Validation first: on malformed data the later steps stop the process with an assertion. No
    // sorting by primitive type: the triangles of mixed meshes are taken as they are, and the sort
    // crashes on some malformed faces. Formats that store indexed vertices need no joining (it is
    // most of the read on a big file).
    const bool indexed = ext == "off" || ext == "glb" || ext == "gltf";
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_ValidateDataStructure | aiProcess_Triangulate |
                  (indexed ? 0u : static_cast<unsigned>(aiProcess_JoinIdenticalVertices)) | aiProcess_FindDegenerates);
    if (!scene || !scene->mRootNode) {
        // Assimp catches the failed allocation and passes on its name only.
        if (std::strstr(importer.GetErrorString(), "bad_alloc")) throw std::bad_alloc();
        std::string why = plainReason(importer.GetErrorString());
        if (!io->refused().empty()) {
            std::string refused = io->refused().front();
            why = "it refers to " + plainReason(refused) + (why.empty() ? "" : " (" + why + ")");
        }
        if (why.empty()) why = "the file could not be parsed";
        throw AppError(why);
    }
    ParsedScene out = fromAssimp(scene);
    out.refused = io->refused();
    return out;
}

ParsedScene importSandboxed(const std::string& path) {
    const std::string subject = "cannot read '" + path + "'";
    auto work = [&path](SandboxOutput& out) {
        ParsedScene parsed = parseSceneFile(path);
        size_t n = serializedSize(parsed);
        serializeInto(parsed, out.allocate(n));
    };
    SandboxResult answer = runSandboxed(work, importLimits(), subject);
    try {
        ParsedScene s = deserializeScene(answer.data(), answer.size());
        validateScene(s);
        return s;
    } catch (const AppError& e) {
        throw AppError(subject + ": " + e.what());
    }
}
