// The 3-D window's rotation-movie settings: shown, taken from the view, stored on OK with the
// rate at least 30, kept on Cancel and after the note.

#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/MovieSettingsDialog.h"
#include "tests/support/alertRecorder.h"
#include "tests/view3d/view/stackFixture.h"
#include "ui/dialogT.h"

#include <QAction>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The view of a small stack, with the run's movie settings at their defaults for the test and
// back as they were afterwards.
struct MovieSettingsView {
    View3DMovieSettings saved = view3dMovieSettings();
    SeqImageOffline img;
    std::unique_ptr<BioImageOpenGL> gl;
    MovieSettingsView()
    {
        view3dMovieSettings() = View3DMovieSettings();
        view3dtest::makeStack(img, 8, 24);
        gl = std::make_unique<BioImageOpenGL>(&img);
    }
    ~MovieSettingsView() { view3dMovieSettings() = saved; }
};

} // namespace

TEST(MovieSettingsDialog, OkStoresTheFieldsAndTheViewsRotations)
{
    MovieSettingsView mv;
    BioImageOpenGL& gl = *mv.gl;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    auto* win = static_cast<BioImage3DWindow*>(gl.window());
    ASSERT_NE(win->movieSettingsAction(), nullptr);
    EXPECT_EQ(win->movieSettingsAction()->text(), "Movie Settings...");
    gl.camera.rotationY = -30.7;
    gl.camera.rotationX = 45.2;
    int step = 0;
    QString shownDuration, shownRate, shownEndY;
    const statusT st = movieSettingsDialogWith(gl, [&](dialogT& d) -> int64_t {
        switch (step++) {
        case 0:
            shownDuration = d.getString(12);
            shownRate = d.getString(17);
            shownEndY = d.getString(9);
            return 14;   // the view as the start
        case 1:
            EXPECT_EQ(d.getInt(8), -30);
            EXPECT_EQ(d.getInt(10), 45);
            d.setString(12, QStringLiteral("2.5"));
            d.setString(17, QStringLiteral("12"));
            return 1;
        default:
            return 2;
        }
    });
    EXPECT_EQ(st, 0);
    EXPECT_EQ(shownDuration, "10.0");
    EXPECT_EQ(shownRate, "60.0");
    EXPECT_EQ(shownEndY, "120");
    const View3DMovieSettings& s = view3dMovieSettings();
    EXPECT_EQ(s.rotationY[0], -30);
    EXPECT_EQ(s.rotationX[0], 45);
    EXPECT_EQ(s.rotationY[1], 120);
    EXPECT_DOUBLE_EQ(s.durationMs, 2500);
    EXPECT_DOUBLE_EQ(s.rate, 30);   // a rate of 12 is stored as 30
    gl.closeView();
}

TEST(MovieSettingsDialog, CancelAndTheNoteKeepTheValues)
{
    MovieSettingsView mv;
    BioImageOpenGL& gl = *mv.gl;
    AlertRecorder alerts;
    EXPECT_EQ(movieSettingsDialogWith(gl, [](dialogT& d) -> int64_t {
                  d.setString(17, QStringLiteral("99"));
                  return 2;
              }),
              257);
    EXPECT_EQ(movieSettingsDialogWith(gl, [](dialogT& d) -> int64_t {
                  d.setString(17, QStringLiteral("99"));
                  return 13;
              }),
              257);
    EXPECT_DOUBLE_EQ(view3dMovieSettings().rate, 60);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_TRUE(alerts.texts[0].startsWith("To record manually tracking motion as a movie, press Cancel"));
}
