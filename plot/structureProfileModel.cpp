#include "plot/structureProfileModel.h"

#include <cmath>
#include <limits>

double structureProfileValue(double A, double R, double x0, double x, const StructureProfileSettings& st)
{
    if (st.rxy == 0 || st.s == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double d = x - x0;
    const double q = 1 / (st.rxy * st.rxy);
    const double s = 1 / (st.s * st.s);
    const double dr = R / 30;
    double sum = 0;
    double theta = 0;
    for (int i = 0; i < 30; ++i) {
        const double sn = std::sin(theta), cs = std::cos(theta);
        double r = 0;
        for (int j = 0; j < 30; ++j) {
            // Each sample's distance is squared whole: split into a factor for the centre and
            // one per sample, the first underflows to 0 and the second overflows to infinity
            // a few radii away, and their product is no number instead of the background.
            const double a = r * cs - d, b = r * sn;
            sum += std::exp((a * a + b * b * s) * (-2) * q);
            r += dr;
        }
        theta += 0.20943951023931953;
    }
    return A * sum + st.back;
}

void structureProfileModel(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, void* settings)
{
    static const StructureProfileSettings defaults;
    const auto* st = settings ? static_cast<const StructureProfileSettings*>(settings) : &defaults;
    f = structureProfileValue(c[0], c[1], c[2], x[0], *st);
}

void dendriteSectionModel(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, void* constants)
{
    structureProfileModel(c, x, f, constants);
}

int structureProfileChoiceFilter(int value) { return (value == 1 || value == 2) ? value : 0; }
