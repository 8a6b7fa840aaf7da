#pragma once
// The host's math value types in one include.
#include "box2.h"
#include "box3.h"
#include "decomp.h"
#include "ipoint.h"
#include "matrix3.h"
#include "point2.h"
#include "point3.h"
#include "quat.h"
