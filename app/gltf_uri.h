#pragma once
// A .gltf refers to its buffers and images by URI, and a file name is not one: "%", "#", "?" and
// spaces mean something else there. Assimp's writer puts the side file's name in as it is, so a
// scene named "a#1.gltf" points at "a" with a fragment. The names are escaped after writing.
#include <string>

// "a b#1.bin" -> "a%20b%231.bin": every byte but the unreserved ones and "/" percent-encoded.
std::string uriFromFileName(const std::string& name);

// Rewrites the .gltf at path (through a checked write) with every buffer and image URI that is a
// plain file name escaped; data: URIs stay. Throws AppError when the file cannot be read or written.
void escapeGltfUris(const std::string& path);
