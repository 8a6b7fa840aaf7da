#pragma once
// Presets: JSON files of property values ({"description": ..., "iterations": N, "properties":
// {"name": value, ...}}), applied after the command defaults and before --set.
#include <optional>
#include <string>
#include <vector>

class IvyDriver;

struct Preset {
    std::string path;                     // where it was read from
    std::string description;
    std::optional<int> iterations;
    std::vector<std::string> assignments; // NAME=VALUE, in the file's order
};

// The folders searched for a preset by name, first match wins: the user's
// (~/.config/tendrilla/presets, or $XDG_CONFIG_HOME/tendrilla/presets), then the shipped ones
// (share/tendrilla/presets beside the executable's folder).
std::vector<std::string> presetFolders();
// NAME (a file NAME.json in those folders) or a path to a .json file. AppError with one line for
// a preset not found or not well formed.
Preset loadPreset(const std::string& nameOrFile);
std::vector<std::string> presetNames(); // every NAME found, sorted, without duplicates

// A preset file of every property that the assignments (command defaults, a preset, --set) give
// a value different from a fresh model's, leaving out those named in skip. Starts a new model.
std::string presetJson(const IvyDriver& ivy, const std::vector<std::string>& assignments, const std::string& description,
                       std::optional<int> iterations, const std::vector<std::string>& skip);
