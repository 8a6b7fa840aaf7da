#pragma once
// Recipes: a grow run as a JSON file that reproduces it, continues it or takes it back. A recipe is
// what the command's options and the run's results fix: the climb file and a SHA-256 of its
// bytes, the up axis, the seeds as grown, every property assignment in the order applied, the
// iterations per seed, the random seed (a recipe is always of a reproducible run), the leaf
// builder and the outputs' options, and the program that wrote it.
#include <cstdint>
#include <string>
#include "grow_command.h"

constexpr int kRecipeVersion = 1;

// The SHA-256 of a file's bytes as 64 lower-case hex digits; AppError when it cannot be read.
std::string fileSha256(const std::string& path);

// The recipe text of a finished run: `options` as run (with a random seed), `summary` its results;
// the climb file's path is kept relative to the folder of `recipePath`, where it will be written.
// AppError when the run cannot be reproduced (no random seed, stopped early).
std::string recipeJson(const GrowOptions& options, const GrowSummary& summary, const std::string& programVersion,
                       const std::string& recipePath);
// Writes it whole or not at all.
void saveRecipe(const std::string& path, const GrowOptions& options, const GrowSummary& summary,
                const std::string& programVersion);

// How a recipe is run again: as recorded, `more` iterations further, or `back` iterations earlier.
struct RecipeRun {
    int more = 0, back = 0;
};
// The options of a recipe's run. Checks the file (JSON, format, version, every field) and the climb
// file's hash before any work; AppError with one line naming the recipe and what is wrong.
// Outputs (--out, --render and their options) come from `outputs`, the command line's.
GrowOptions loadRecipe(const std::string& path, const RecipeRun& run, const GrowOptions& outputs);
