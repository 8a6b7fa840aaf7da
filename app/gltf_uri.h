#pragma once
// A .gltf refers to its buffers and images by URI, and a file name is not one: "%", "#", "?" and
// spaces mean something else there, and a scene named "a#1.gltf" whose buffer is named as it stands
// points at "a" with a fragment.
#include <string>

// "a b#1.bin" -> "a%20b%231.bin": every byte but the unreserved ones and "/" percent-encoded.
std::string uriFromFileName(const std::string& name);

