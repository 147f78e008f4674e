#include "AdOnline.h"

AdOnline::AdOnline() = default;
AdOnline::~AdOnline() = default;
