// A spine table without XYPLANE-ANGLE read with File › Import Spines... into a tracer whose
// dendrite was built with Run › Build Neurites: a spine far from the dendrite, where the octree
// the reading builds around the neurites has no dendrite, keeps the attachment point the table
// gives (ATTACH-X, ATTACH-Y, ATTACH-Z) and takes its angle to the xy plane from it. It kept the
// start value 1000 instead, which a saved table showed and every later reading repaired again.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <QFile>
#include <QPoint>

#include <cmath>

using namespace journey;

namespace qvj_journeysTracerSpineAngleRepair {

namespace angleRepairJourney {

// A y at x = 50, z = 8 above the dendrite where the edge octree built as the reading builds it
// (margin twice the spines' largest distance, leaves no smaller than four voxels) has leaves, all
// empty; -1 when there is none. The octree is cleared again.
double emptyLeafY()
{
    return onMain([] {
        tagMainWindow* r = mainWindowRecord();
        NsModel* m = r && r->workspace ? workspaceModel(r->workspace) : nullptr;
        if (!m)
            return -1.0;
        const NsSettings* st = workspaceSettings(r->workspace);
        m->spines->edge_margin = st->spine.max_voxel_distance;
        if (ns_error_is_failure(ns_model_build_edge_octree(m, 0, 5, 32, ns_spines_octree_edge_test, nullptr,
                                                           2.0 * st->spine.max_voxel_distance, 4.0 * st->voxel_info.max_size)))
            return -1.0;
        ns_spines_set_point_test_voxel(&st->voxel_info.size);
        double found = -1;
        for (double y = 52; y < 95 && found < 0; y += 0.5) {
            const NsVector3f p = {50.0f * st->voxel_info.size.x, float(y) * st->voxel_info.size.y, 8.0f * st->voxel_info.size.z};
            NsVector leaves;
            if (ns_error_is_failure(ns_vector_construct(&leaves, 0, nullptr)))
                break;
            bool empty = !ns_error_is_failure(ns_model_octree_intersect(m, NS_MODEL_EDGE_OCTREE, &p, ns_spines_octree_point_test, &leaves)) &&
                         ns_vector_size(&leaves) > 0;
            for (uint64_t i = 0; i < ns_vector_size(&leaves); ++i)
                empty = empty && ns_vector_size(&static_cast<const NsOctreeNode*>(ns_vector_at(&leaves, i))->objects) == 0;
            ns_vector_destruct(&leaves);
            if (empty)
                found = y;
        }
        ns_octree_clear(&m->edge_octree);
        return found;
    });
}

double firstSpineAngle()
{
    return onMain([] {
        tagMainWindow* r = mainWindowRecord();
        NsModel* m = r && r->workspace ? workspaceModel(r->workspace) : nullptr;
        return m && ns_model_num_spines(m) > 0 ? (*ns_model_begin_spines(m))->xyplane_angle : -2000.0;
    });
}

} // namespace angleRepairJourney

using namespace angleRepairJourney;

JOURNEY(tracer_spine_read_away_from_the_dendrite_takes_its_angle_from_its_attachment)
{
    // The dendrite alone, with no spine head beside it.
    const QString stack = journeySteps::writeTracerDendrite(QStringLiteral("dendrite.tif"), false, 5);
    const QString tracer = journeySteps::openStackInTheTracer(stack);
    journeySteps::seedAndBuildNeurites(tracer, QPoint(30, 48));

    const double y = emptyLeafY();
    step(QStringLiteral("a place without dendrite in the octree at y = ") + QString::number(y));
    check(y > 0, QStringLiteral("the octree around the dendrite has an empty leaf above it"));
    // Position less attachment is (1, 0, 1) voxels of one unit: 45 degrees from +z, so -45 to the
    // xy plane.
    const QString table = folder() + QStringLiteral("/away.txt");
    {
        QFile file(table);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the spine table written"));
        file.write(QStringLiteral("ID X Y Z TYPE AUTO ATTACH-X ATTACH-Y ATTACH-Z\n"
                                  "0 50.000000 %1 8.000000 stubby no 49.000000 %1 7.000000\n")
                       .arg(y, 0, 'f', 6)
                       .toUtf8());
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    waitFor(QStringLiteral("the spine read"), [] { return firstSpineAngle() > -1999.0; });
    journeySteps::waitForTracerJob();
    const double angle = firstSpineAngle();
    step(QStringLiteral("the spine's angle to the xy plane: ") + QString::number(angle));
    check(std::abs(angle + 45.0) < 0.01, QStringLiteral("the angle made from the kept attachment: ") + QString::number(angle));
    quit();
}

} // namespace qvj_journeysTracerSpineAngleRepair
