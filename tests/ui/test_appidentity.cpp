// The program as the desktop sees it: the desktop file name that the window list looks
// up the menu entry and icon by, and the icon every window carries.
#include <QGuiApplication>
#include <QIcon>

#include "AppIdentity.h"
#include "BuildInfo.h"
#include "WindowTestBase.h"
#include "tarnwickReplace.h"

class AppIdentityTest : public WindowTestBase {};

TEST_F(AppIdentityTest, NamesVersionAndDesktopFileNameAreTheProjects)
{
    AppIdentity::SetNames();
    AppIdentity::SetDesktopIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral(TARNWICK_APP_ID));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral(TARNWICK_VERSION));
}

TEST_F(AppIdentityTest, EveryWindowCarriesTheIconInEveryDrawnSize)
{
    AppIdentity::SetDesktopIdentity();
    NewWindow();
    TfrmReplace replace(w.get());

    for (const QIcon& icon : {w->windowIcon(), replace.windowIcon()}) {
        ASSERT_FALSE(icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        // Each size is its own drawing from the resources, not a scaled copy of another.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            SCOPED_TRACE(size);
            EXPECT_TRUE(sizes.contains(QSize(size, size)));
            const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            // The icon is opaque in its middle (the terminal body), transparent in its corners.
            EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
            EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0);
        }
    }
}
