// The keyboard focus: clicks on buttons, check boxes and the Net pane leave typed text
// going into the message box.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/free_spin_box.h"
#include "app_fixture.h"

namespace {

// Types into whatever holds the keyboard focus, as a keyboard would.
void type(const QString& text) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "nothing holds the keyboard focus";
    QTest::keyClicks(focused, text);
}

}  // namespace

TEST_F(AppTest, TextTypedAfterClickingAControlLandsInTheMessageBox) {
    auto& a = start(R"({"link": "WiFi", "link_addr": "127.0.0.1:1"})");
    QTest::qWait(700);  // past the automatic connection attempt at start
    struct Case {
        const char* name;
        QWidget* target;
    };
    const std::vector<Case> cases = {
        {"CLEAR", a.btn_clear},         {"STOP AUDIO", a.btn_stop}, {"Timing bar", a.v_bar},
        {"Debug prints", a.v_debug},    {"SEND", a.btn_send},       {"CONNECT", a.btn_conn},
        {"SET RADIO NAME", a.btn_name},
    };
    for (const Case& c : cases) {
        a.ent->clear();
        QTest::mouseClick(c.target, Qt::LeftButton);
        type("cq de k1abc");
        EXPECT_EQ(a.ent->text(), "cq de k1abc") << "after a click on " << c.name;
        EXPECT_EQ(QApplication::focusWidget(), a.ent) << "after a click on " << c.name;
    }
    EXPECT_EQ(a.v_wpm->text(), "15") << "nothing typed went into the WPM box";
}

TEST_F(AppTest, AClickInTheNetPaneGivesTheFocusBackToTheMessageBox) {
    auto& a = start();
    a.on_message("W9XYZ", "hello");
    a.v_call->setFocus();
    QTest::mouseClick(a.txt->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    type("k");
    EXPECT_EQ(a.ent->text(), "k");
    EXPECT_EQ(a.v_call->text(), "");
}

TEST_F(AppTest, TypingAfterAChoiceOrANumberArrowWithTheMouseGoesIntoTheMessageBox) {
    auto& a = start(R"({"rx_mode": "CW-Reveal on click"})");
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // A choice made in the drop-down list with the mouse.
    QTest::mouseClick(a.v_rx, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.v_rx->view()->isVisible(); }, 2000));
    QAbstractItemView* list = a.v_rx->view();
    const QRect item = list->visualRect(a.v_rx->model()->index(1, 0));
    QTest::qWait(QApplication::doubleClickInterval() + 100);  // the list ignores a quick release
    QTest::mouseMove(list->viewport(), item.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000));
    const QString chosen = a.v_rx->currentText();
    EXPECT_EQ(chosen, "CW-Reveal after RX");
    type("test reveal");
    EXPECT_EQ(a.ent->text(), "test reveal");
    EXPECT_EQ(a.v_rx->currentText(), chosen) << "typing changed the choice";

    // A number stepped with the spin box's up arrow.
    a.ent->clear();
    QTest::mouseClick(a.v_wpm, Qt::LeftButton, {}, QPoint(a.v_wpm->width() - 4, 3));
    EXPECT_EQ(a.v_wpm->text(), "16");
    type("cq");
    EXPECT_EQ(a.ent->text(), "cq");
    EXPECT_EQ(a.v_wpm->text(), "16");
}
