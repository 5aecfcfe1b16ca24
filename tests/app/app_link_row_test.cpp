// The Link row keeps its shape whatever the status says, at the default and the minimum
// width.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "app/free_spin_box.h"
#include "app_fixture.h"

using vandrel::AppTestAccess;

namespace {

// Checks that the Link row's layout stays fixed when the status text changes, at widths 900 and
// 780. For each width the address field, WPM field and status label are placed under a short
// status, then compared after the offline text and a long channel-warning text. The label must
// also fit each whole text and show it as its tooltip. Finally the visible widgets beside the
// address field must not overlap.
const QString CHANNEL_WARNING =
    "CONNECTED as K1ABC - WARNING: Channel 'CW' is not on this radio - using 'Public' "
    "instead.  Radio has: Public, Test, Emergency";

// Maps a widget's rectangle into root coordinates, so widgets under different parents can be
// compared and intersected.
QRect in_root(QWidget* root, QWidget* w) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); }

}  // namespace

TEST_F(AppTest, TheLinkStatusHasAStablePlaceAndIsReadableAtEveryWidth) {
    auto& a = start();
    for (int width : {900, 780}) {
        SCOPED_TRACE(width);
        root->resize(width, 720);
        AppTestAccess::link_status(a, "Not connected");
        // Layout changes take effect only once pending events run, so geometry is read after
        // processing them.
        QApplication::processEvents();
        const QRect addr = in_root(root.get(), a.ent_addr);
        const QRect wpm = in_root(root.get(), a.v_wpm);
        const QRect status = in_root(root.get(), a.lbl_link);

        for (const QString& text : {QString("OFFLINE - loopback (no radio)"), CHANNEL_WARNING}) {
            AppTestAccess::link_status(a, text);
            QApplication::processEvents();
            EXPECT_EQ(in_root(root.get(), a.ent_addr), addr) << text.toStdString();
            EXPECT_EQ(in_root(root.get(), a.v_wpm), wpm) << "the rows below stay put";
            EXPECT_EQ(in_root(root.get(), a.lbl_link), status);
            // heightForWidth at the label's current width is the height the wrapped text needs,
            // and it must not exceed the height the layout gave it.
            EXPECT_LE(a.lbl_link->heightForWidth(a.lbl_link->width()), a.lbl_link->height())
                << "the whole text fits: " << text.toStdString();
            EXPECT_EQ(a.lbl_link->toolTip(), text);
        }
        // Nothing in the Link row overlaps, the "Channel:" label included.
        QList<QWidget*> row;
        // Collects the direct siblings of the address field that are visible, leaving out the
        // status label and any group box.
        for (auto* w : a.lbl_link->parentWidget()->findChildren<QWidget*>()) {
            if (w->isVisible() && w != a.lbl_link && !qobject_cast<QGroupBox*>(w) &&
                w->parentWidget() == a.ent_addr->parentWidget()) {
                row << w;
            }
        }
        for (auto* one : row) {
            for (auto* other : row) {
                // Each pair is checked in both orders; a pair where one widget contains the other
                // is skipped.
                if (one != other && !one->isAncestorOf(other) && !other->isAncestorOf(one)) {
                    EXPECT_FALSE(in_root(root.get(), one).intersects(in_root(root.get(), other)))
                        << one->metaObject()->className() << " and "
                        << other->metaObject()->className();
                }
            }
        }
    }
}
