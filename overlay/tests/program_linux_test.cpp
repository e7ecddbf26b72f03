// The overlay program itself, without a display: what it says when it
// cannot start, and that missing assets leave it running quietly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child.h"

namespace {

TEST(OverlayProgram, ACreationThatFailsEndsWithOneLineNamingIt) {
    struct Case {
        std::vector<std::string> env;
        const char* message;  // the start of the line
        const char* sdlError;  // part of SDL's own error text
    };
    const Case cases[] = {
        {{"SDL_VIDEO_DRIVER=no-such-driver"}, "telemetry-overlay: cannot create the window: video: ", "no-such-driver"},
        {{"SDL_VIDEO_DRIVER=dummy", "SDL_RENDER_DRIVER=no-such-renderer"},
         "telemetry-overlay: cannot create the renderer: ", "no-such-renderer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Child overlay;
        ASSERT_TRUE(overlay.start({OVERLAY_EXE}, c.env, SOURCE_DIR));
        EXPECT_EQ(overlay.waitFor(30000), 1);
        const std::string err = overlay.stderrText();
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        EXPECT_NE(err.find(c.sdlError), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
}

TEST(OverlayProgram, WithoutAssetsItRunsAndLogsNothing) {
    char dir[] = "/tmp/overlay-no-assets-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Child overlay;
    ASSERT_TRUE(overlay.start({OVERLAY_EXE}, {"SDL_VIDEO_DRIVER=dummy"}, dir));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(overlay.running()) << overlay.stderrText();
    EXPECT_EQ(overlay.stop(), 0) << "SIGTERM arrives as a quit event";
    EXPECT_EQ(overlay.stderrText(), "");
    rmdir(dir);
}

}  // namespace
