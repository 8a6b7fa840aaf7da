/*
 * Connects the recipe options to a grow run in three steps that must come in order: register the
 * options before parsing, prepare the run's GrowOptions after it, and write the recipe once the
 * run has a summary. The RecipeOptions object carries the parsed values between the steps.
 */
#include "recipe_options.h"
#include <CLI/CLI.hpp>
#include <random>
#include "app_error.h"
#include "atomic_file.h"
#include "recipe.h"

// The parser keeps references to r's members and fills them while parsing, so r must outlive the
// parse.
void addRecipeOptions(CLI::App* grow, RecipeOptions& r) {
    grow->add_option("--save-recipe", r.save,
                     "Write the run's recipe (JSON): a later `--recipe FILE` grows the same ivy byte for byte");
    grow->add_option("--recipe", r.load, "Grow what a recipe written with --save-recipe describes (outputs from this command line)");
    grow->add_option("--more", r.more, "With --recipe: N iterations per seed more than the recipe's")->check(CLI::NonNegativeNumber);
    grow->add_option("--back", r.back, "With --recipe: N iterations per seed fewer than the recipe's")->check(CLI::NonNegativeNumber);
}

void prepareRecipeRun(const RecipeOptions& r, const CLI::App* grow, GrowOptions& o) {
    // Counting occurrences, not testing values, also catches an explicit "--more 0".
    if (grow->count("--more") && grow->count("--back")) throw AppError("--more and --back cannot be given together");
    if (r.load.empty() && (grow->count("--more") || grow->count("--back")))
        throw AppError(std::string(grow->count("--more") ? "--more" : "--back") + " continues a recipe: give --recipe FILE");
    // Asked before the growth, so an unwritable path does not cost a whole run.
    if (!r.save.empty()) checkWritable(r.save);
    if (!r.load.empty()) {
        for (const char* fixed : {"--climb", "--seed", "--iterations", "--set", "--leaves", "--random-seed", "--up", "--no-climb"})
            if (grow->count(fixed))
                throw AppError(std::string(fixed) + " cannot be given with --recipe: the recipe fixes the growth");
        o = loadRecipe(r.load, RecipeRun{r.more, r.back}, o);
    }
    // Comes after the load so that a recipe's own seed is kept. Storing the drawn seed in o makes
    // the run and the saved recipe use the same one.
    if (!r.save.empty() && !o.randomSeed) o.randomSeed = static_cast<std::uint32_t>(std::random_device{}());
}

void finishRecipeRun(const RecipeOptions& r, const GrowOptions& o, const GrowSummary& s, const std::string& programVersion) {
    if (!r.save.empty()) saveRecipe(r.save, o, s, programVersion);
}
