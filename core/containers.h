// The container templates: array views and heap arrays with copy and
// conversion, lists, owning lists and arrays, linked lists, the comparator
// quicksort, matrices, volumes, bit matrices and rank lists. No Qt.
#pragma once

#include "core/arrayCopy.h"
#include "core/arrayT.h"
#include "core/bitMatBuf.h"
#include "core/linkListT.h"
#include "core/listRef.h"
#include "core/listT.h"
#include "core/matT.h"
#include "core/quickSort.h"
#include "core/rankList.h"
#include "core/refsT.h"
