#pragma once
// Scene units as the command names them (mm, cm, m, in, ft), over the host's system unit.
#include <string>

// The host unit type of "mm", "cm", "m", "in" or "ft"; throws AppError otherwise.
int parseUnits(const std::string& text);
// "cm" for the system unit centimetres at scale 1, "2.54 cm" at other scales.
std::string describeSystemUnit();
// The length of one system unit in metres.
double systemUnitMeters();
