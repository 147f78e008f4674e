// The array classes' members for the element types declared in core/arrayT.h and core/listT.h,
// compiled here once for the whole program.
#include "core/arrayT.h"
#include "core/listT.h"

QV_ARRAY_T_INSTANCES(template, char)
QV_ARRAY_T_INSTANCES(template, unsigned char)
QV_ARRAY_T_INSTANCES(template, int)
QV_ARRAY_T_INSTANCES(template, long)
QV_ARRAY_T_INSTANCES(template, unsigned long)
QV_ARRAY_T_INSTANCES(template, float)
QV_ARRAY_T_INSTANCES(template, double)
template class listT<int>;
template class listT<double>;
