// The merge selection of attached spines near detached ones.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-edit.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

TEST(SpineMerge, selectsTheNearestAttachedSpineInTheBand)
{
    ASSERT_EQ(ns_library_init(), 0u);
    QTemporaryDir dir;
    const std::string config = QDir(dir.path()).filePath(QStringLiteral("config")).toStdString();
    std::ofstream(config) << "[spines]\nmerge_value=1.0\nmerge_power=1.0\n";
    NsModel m;
    NsPrintCapture log;
    auto add = [&](bool attached, float tip_x, float tip_y, int neck) {
        NsSpinePos s;
        EXPECT_EQ(ns_model_add_spine(&m, &s), 0u);
        (*s)->is_attached = attached;
        (*s)->max_dts_point = {tip_x, tip_y, 0};
        (*s)->has_neck = neck;
        return s;
    };
    // The detached spine: base at the origin, axis along +x, min DTS 4.
    NsSpinePos detached = add(false, 0, 0, 0);
    (*detached)->min_dts_point = {0, 0, 0};
    (*detached)->axis_end = {4, 0, 0};
    (*detached)->min_dts = 4;
    NsSpinePos near = add(true, 2, 0.4f, 0);    // t = 0.5, band 0.5 >= 0.4
    NsSpinePos nearer = add(true, 3, 0.1f, 0);  // band 0.75, distance 0.1: the nearest
    NsSpinePos necked = add(true, 2, 0.0f, 1);  // has a neck: never
    NsSpinePos behind = add(true, -1, 0, 0);    // projects before the segment
    NsSpinePos outside = add(true, 1, 0.5f, 0); // band 0.25 < 0.5
    ASSERT_EQ(ns_model_spines_merge(&m, config.c_str()), 0u);
    EXPECT_TRUE((*nearer)->is_selected);
    EXPECT_FALSE((*near)->is_selected || (*necked)->is_selected || (*behind)->is_selected || (*outside)->is_selected);
    EXPECT_FALSE((*detached)->is_selected);
    EXPECT_NE(log.text.find("MERGE 1 spines."), std::string::npos);
    std::ofstream(config) << "[spines]\nmerge_value=1.0\n";
    EXPECT_EQ(ns_model_spines_merge(&m, config.c_str()), ns_error_make(NS_ERROR_IO, NS_ERROR_LEVEL_RECOVERABLE));
    EXPECT_TRUE((*nearer)->is_selected);
}
