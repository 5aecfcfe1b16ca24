// The keyboard focus: clicks on buttons, check boxes and the Net pane leave typed text
// going into the message box.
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
