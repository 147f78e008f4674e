#include "core/fastExp.h"

#include <cmath>
#include <mutex>

// Zero-initialised before any dynamic initialisation, so the initialisers of
// every unit may run in any order.
FastExpTable fastExpTable;
FastExpdTable fastExpdTable;
bool fastExpTableBuilt = false;
bool fastExpdTableBuilt = false;

namespace {

void buildSingle()
{
    FastExpTable& T = fastExpTable;
    for (int i = 0; i < 8; ++i) {
        T.minimum[i] = -88.0f;
        T.maximum[i] = 88.0f;
        T.a[i] = static_cast<float>(1024.0 / 0.6931471805599453);
        T.b[i] = static_cast<float>(0.6931471805599453 / 1024.0);
        T.one[i] = 1.0f;
        T.exponentBias[i] = 127u << 10;
        T.indexMask[i] = 1023u;
        T.absMask[i] = 0x7fffffffu;
    }
    for (int i = 0; i < 1024; ++i) {
        const float v = static_cast<float>(std::exp2(i / 1024.0));
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        T.table[i] = bits & 0x7fffffu;
    }
    fastExpTableBuilt = true;
}

void buildDouble()
{
    FastExpdTable& T = fastExpdTable;
    for (int i = 0; i < 2; ++i) {
        T.c1[i] = 1.0;
        T.c2[i] = 0.16666666685227835;
        T.c3[i] = 3.0000000027955394;
    }
    for (int i = 0; i < 2048; ++i) {
        const double v = std::exp2(i / 2048.0);
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        T.table[i] = bits & 0xfffffffffffffull;
    }
    T.a = 2048.0 / 0.6931471805599453;
    T.ra = 1.0 / T.a;
    fastExpdTableBuilt = true;
}

} // namespace

bool buildFastExpTables()
{
    static std::once_flag once;
    std::call_once(once, [] {
        buildSingle();
        buildDouble();
    });
    return true;
}
