/*
 * Checks the host's system unit: how it converts to other types, which settings it refuses and
 * which command names select it. The unit is global state, so the fixture puts metres back after
 * each test.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "app_error.h"
#include "scene_units.h"
#include "units.h"

namespace {

// Restores the unit the other tests expect.
class Units : public ::testing::Test {
protected:
    void TearDown() override { SetSystemUnitInfo(UNITS_METERS, 1.0f); }
};

TEST_F(Units, MasterScaleIsTheSystemUnitInTheAskedType) {
    struct Case {
        int type;
        float scale;
        int in;
        double want;
    };
    const Case cases[] = {
        {UNITS_CENTIMETERS, 1.0f, UNITS_METERS, 0.01},   {UNITS_METERS, 1.0f, UNITS_CENTIMETERS, 100.0},
        {UNITS_INCHES, 1.0f, UNITS_MILLIMETERS, 25.4},   {UNITS_FEET, 1.0f, UNITS_INCHES, 12.0},
        {UNITS_CENTIMETERS, 2.54f, UNITS_INCHES, 1.0},   {UNITS_MILLIMETERS, 1.0f, UNITS_KILOMETERS, 1e-6},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetSystemUnitInfo(c.type, c.scale));
        // The tolerance is relative, since the expected values run from 1e-6 to 100.
        EXPECT_NEAR(GetMasterScale(c.in), c.want, c.want * 1e-6) << c.type << " x" << c.scale << " in " << c.in;
    }
}

TEST_F(Units, RefusesUnknownTypesAndBadScalesKeepingTheUnit) {
    ASSERT_TRUE(SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f));
    // NaN compares false with everything, so a check for scale <= 0 alone would not catch it.
    for (const auto& [type, scale] : {std::pair<int, float>{7, 1.0f}, {-1, 1.0f}, {UNITS_METERS, 0.0f},
                                      {UNITS_METERS, -2.0f}, {UNITS_METERS, NAN}, {UNITS_METERS, INFINITY}})
        EXPECT_FALSE(SetSystemUnitInfo(type, scale)) << type << " " << scale;
    // Both start with values that differ from the expected ones, so the call must really fill them
    // in.
    int type = -1;
    float scale = 0.0f;
    GetSystemUnitInfo(&type, &scale);
    EXPECT_EQ(type, UNITS_CENTIMETERS);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(GetMasterScale(42), 0.0);
}

TEST_F(Units, CommandNamesMapToHostTypes) {
    EXPECT_EQ(parseUnits("mm"), UNITS_MILLIMETERS);
    EXPECT_EQ(parseUnits("cm"), UNITS_CENTIMETERS);
    EXPECT_EQ(parseUnits("m"), UNITS_METERS);
    EXPECT_EQ(parseUnits("in"), UNITS_INCHES);
    EXPECT_EQ(parseUnits("ft"), UNITS_FEET);
    EXPECT_THROW(parseUnits("yd"), AppError);
    // Names are case-sensitive: "m" is metres, "M" is refused.
    EXPECT_THROW(parseUnits("M"), AppError);
}

} // namespace
