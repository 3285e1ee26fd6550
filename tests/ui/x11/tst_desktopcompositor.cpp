// Whether a compositing manager runs is read from the owner of the screen's
// compositing selection; a bare X server has none, so the popup stack there
// is opaque and shaped.
#include "core/platform/DesktopCompositor.h"
#include "core/platform/X11Compositor.h"
#include "ui/main/ParentlessWindows.h"
#include "ui/main/TrayPopupWidget.h"

#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <X11/Xlib.h>

#include <string>

class TestDesktopCompositor : public QObject
{
    Q_OBJECT

private slots:
    void theSelectionOwnerDecides()
    {
        std::unique_ptr<X11Compositor> compositor = X11Compositor::open();
        QVERIFY(compositor);
        QVERIFY(!compositor->running());
        QVERIFY(!DesktopCompositor::createDefault()->running());

        // A stand-in compositing manager on a connection of its own.
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(other));
        const Atom selection = XInternAtom(other, name.c_str(), False);
        const Window owner = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(other, selection, owner, CurrentTime);
        XSync(other, False);
        const bool whileOwned = compositor->running();
        XDestroyWindow(other, owner);
        XSync(other, False);
        XCloseDisplay(other);
        QVERIFY(whileOwned);
        QVERIFY(!compositor->running());
    }

    void popupsOfABareServerAreShaped()
    {
        ParentlessWindows windows;
        QVERIFY(!windows.popups->testAttribute(Qt::WA_TranslucentBackground));
        windows.popups->setTimeToClose(0);
        windows.popups->addPopup(QStringLiteral("Bob"), QStringLiteral("hi"));
        QVERIFY(!windows.popups->mask().isEmpty());
        QVERIFY(!windows.popups->mask().contains(QPoint(0, 0)));
    }
};

VARNO_REGISTER_TEST(TestDesktopCompositor)
#include "tst_desktopcompositor.moc"
