/*
 * Checks the path a NAME=VALUE assignment takes: the text is converted by the property's
 * registered type, the name is matched without regard to case, and the value is stored and read
 * back through the interface. Bad input has to end in an AppError that leaves the stored value as
 * it was. The tests with a driver call initIvy before they assign, so they start from known
 * values.
 */
#include <cmath>
#include "app_error.h"
#include "app_fixture.h"
#include "max_exceptions.h"

namespace {

struct ParseCase {
    const char* text;
    ParamType2 type;
    bool ok;
};

TEST(PropertyText, ConvertsByTheRegisteredTypeAndRefusesNonNumbers) {
    const ParseCase cases[] = {
        {"2.5", TYPE_FLOAT, true},  {" -1e-3 ", TYPE_FLOAT, true}, {"7", TYPE_FLOAT, true},
        {"abc", TYPE_FLOAT, false}, {"nan", TYPE_FLOAT, false},    {"inf", TYPE_FLOAT, false},
        {"1e60", TYPE_FLOAT, false}, {"", TYPE_FLOAT, false},      {"2.5x", TYPE_FLOAT, false},
        {"12", TYPE_INT, true},     {"-3", TYPE_INT, true},        {"1.5", TYPE_INT, false},
        {"99999999999", TYPE_INT, false},
        {"true", TYPE_bool, true},  {"OFF", TYPE_bool, true},      {"2", TYPE_bool, false},
        {"1,2,3", TYPE_POINT3, true}, {" 1 , -2.5 ,3e2", TYPE_POINT3, true}, {"1,2", TYPE_POINT3, false},
        {"1,2,3,4", TYPE_POINT3, false}, {"1,nan,3", TYPE_POINT3, false},
    };
    // Only acceptance is checked here; the converted values follow below for a few of the texts.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) EXPECT_NO_THROW(parsePropertyValue(c.text, c.type));
        else EXPECT_THROW(parsePropertyValue(c.text, c.type), AppError);
    }
    // The point is reached through a pointer in the result, so the result is kept in a variable
    // while it is compared.
    FPValue p = parsePropertyValue(" 1 , -2.5 ,3e2", TYPE_POINT3);
    EXPECT_EQ(*p.p, Point3(1.0f, -2.5f, 300.0f));
    EXPECT_EQ(parsePropertyValue("OFF", TYPE_bool).b, false);
    EXPECT_EQ(parsePropertyValue("-3", TYPE_INT).i, -3);
}

TEST(ClosestNames, RanksByEditDistanceIgnoringCase) {
    std::vector<std::string> names = {"ivysize", "leavesize", "branchsize", "primaryweight", "randomweight"};
    EXPECT_EQ(closestNames("IvySise", names, 1), std::vector<std::string>{"ivysize"});
    // Swapping two letters costs two edits, which is still far closer than "primaryweight".
    EXPECT_EQ(closestNames("randomwieght", names, 2)[0], "randomweight");
    // Asking for ten of five names gives all five, even when none is similar.
    EXPECT_EQ(closestNames("x", names, 10).size(), names.size());
}

class Assign : public AppTest {};

TEST_F(Assign, StoresThroughTheInterfaceWithItsTypeAndValidator) {
    IvyDriver ivy(ivyInterface());
    ivy.call("initIvy");
    ivy.assign("ivysize=0.75");
    ivy.assign("IterationsBeforeBranching=12"); // names are matched as the script engine does
    ivy.assign("upvector=0,1,0");
    ivy.assign("useMultiCore=false");
    EXPECT_FLOAT_EQ(ivy.get("ivysize").f, 0.75f);
    EXPECT_EQ(ivy.get("iterationsbeforebranching").i, 12);
    EXPECT_EQ(*ivy.get("upvector").p, Point3(0.0f, 1.0f, 0.0f));
    EXPECT_FALSE(ivy.get("useMultiCore").b);
}

// Underflow and overflow are treated differently: a tiny value is rounded to the nearest float,
// even to zero, while one too large is refused.
TEST_F(Assign, TakesTheNearestFloatDownToSubnormalsAndRefusesOverflow) {
    IvyDriver ivy(ivyInterface());
    ivy.call("initIvy");
    struct Case {
        const char* assignment;
        float stored;
    } cases[] = {
        {"ivysize=1e-38", 1e-38f},               // below the smallest normal float
        {"ivysize=1.4e-45", 1.40129846e-45f},    // the smallest subnormal
        {"ivysize=-2e-40", -2e-40f},
        {"ivysize=1e-50", 0.0f},                 // nearer to zero than to any float
        {"ivysize=3.4028234e38", 3.4028234e38f}, // the largest float
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        ivy.assign(c.assignment);
        // Compared exactly: EXPECT_FLOAT_EQ allows four steps between floats, and the smallest
        // subnormal is only one step from zero.
        EXPECT_EQ(ivy.get("ivysize").f, c.stored);
    }
    ivy.assign("upvector=1e-38,0,1");
    EXPECT_EQ(ivy.get("upvector").p->x, 1e-38f);
    for (const char* refused : {"ivysize=1e39", "ivysize=-1e39", "ivysize=inf", "ivysize=nan"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(ivy.assign(refused), AppError);
    }
    // Still the last value the loop above accepted.
    EXPECT_EQ(ivy.get("ivysize").f, 3.4028234e38f); // nothing was stored
}

// A misspelled name has to bring a suggestion, and a bad value has to say what was expected.
TEST_F(Assign, ReportsOneLineNamingTheProblem) {
    IvyDriver ivy(ivyInterface());
    ivy.call("initIvy");
    struct Case {
        const char* assignment;
        const char* mentions;
    } cases[] = {
        {"ivysiz=1", "closest: ivysize"},
        {"leavsize=1", "leavesize"},
        {"ivysize", "NAME=VALUE"},
        {"ivysize=abc", "not a finite number"},
        {"parents=2.5", "not an integer"},
        {"upvector=1,2", "point X,Y,Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        try {
            ivy.assign(c.assignment);
            ADD_FAILURE() << "accepted";
        } catch (const AppError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
            // The message has to stay on one line, whatever it quotes or suggests.
            EXPECT_EQ(what.find('\n'), std::string::npos);
        }
    }
    // This is the value initIvy gives.
    EXPECT_FLOAT_EQ(ivy.get("ivysize").f, 0.005f); // nothing was stored
}
} // namespace
