#pragma once
// The scene's system unit, as the host keeps it: a unit type and how many of that type one system
// unit is. Lengths in the scene are in system units; importers and exporters convert at the file.
#include <string>

#define UNITS_INCHES 0
#define UNITS_FEET 1
#define UNITS_MILES 2
#define UNITS_MILLIMETERS 3
#define UNITS_CENTIMETERS 4
#define UNITS_METERS 5
#define UNITS_KILOMETERS 6

void GetSystemUnitInfo(int* type, float* scale);
// Returns FALSE (and changes nothing) for an unknown type or a scale that is not positive and finite.
int SetSystemUnitInfo(int type, float scale);
// How many units of `type` one system unit is (0.01 for type metres when the system unit is 1 cm).
double GetMasterScale(int type);

// The length of one unit of a type, in metres (0 for an unknown type).
double unitTypeInMeters(int type);
