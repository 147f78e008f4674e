// The container templates: array views and heap arrays with copy and
// conversion, lists, owning lists and arrays, linked lists, the comparator
// quicksort, matrices, volumes, bit matrices and rank lists. No Qt.
#pragma once

#include "arrayCopy.h"
#include "arrayT.h"
#include "bitMatBuf.h"
#include "linkListT.h"
#include "listRef.h"
#include "listT.h"
#include "matT.h"
#include "quickSort.h"
#include "rankList.h"
#include "refsT.h"
