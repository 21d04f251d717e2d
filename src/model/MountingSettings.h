#pragma once
// Where the head's mounting is kept between runs (the operator's settings).
// One place, so that keeping it per head later changes only these two.
#include "Orientation.h"

Mounting loadMounting();
void saveMounting(const Mounting& mounting);
