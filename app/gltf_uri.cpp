#include "gltf_uri.h"
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include "app_error.h"
#include "confined_io.h"

std::string uriFromFileName(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void escapeGltfUris(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError("cannot read back '" + path + "'");
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw AppError("cannot write '" + path + "': the writer made no valid JSON");
    bool changed = false;
    for (const char* list : {"buffers", "images"}) {
        auto it = doc.find(list);
        if (it == doc.end() || !it->is_array()) continue;
        for (auto& item : *it) {
            auto uri = item.find("uri");
            if (uri == item.end() || !uri->is_string()) continue;
            const std::string name = uri->get<std::string>();
            if (name.rfind("data:", 0) == 0) continue;
            std::string escaped = uriFromFileName(name);
            if (escaped != name) {
                *uri = escaped;
                changed = true;
            }
        }
    }
    if (!changed) return;
    const std::string out = doc.dump(2);
    writeFileChecked(path, out.data(), out.size());
}
