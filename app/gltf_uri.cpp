/*
 * Percent-encodes a file name byte by byte, reading bytes as unsigned because isalnum and the hex
 * table index need values from 0 up.
 */
#include "gltf_uri.h"
#include <cctype>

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
