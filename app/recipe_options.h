#pragma once
// The command's recipe options: --save-recipe FILE, --recipe FILE, --more N, --back N.
#include <string>
#include "grow_command.h"

namespace CLI {
class App;
}

struct RecipeOptions {
    std::string save, load;
    int more = 0, back = 0;
};

// Adds the options to the grow subcommand.
void addRecipeOptions(CLI::App* grow, RecipeOptions& r);

// Before the run: with --recipe, the growth options from the recipe (the command line may give
// only outputs then); with --save-recipe, a random seed if none was given, since a recipe is of a
// reproducible run. AppError for options that do not go together and for a bad recipe.
void prepareRecipeRun(const RecipeOptions& r, const CLI::App* grow, GrowOptions& o);

// After the run: writes the recipe asked for with --save-recipe.
void finishRecipeRun(const RecipeOptions& r, const GrowOptions& o, const GrowSummary& s, const std::string& programVersion);
