// Keying the real window: hand-made key events carrying the native codes of the left and
// right Control keys, spacebar and mouse on the key pad, the spoil rule, auto-repeat, a
// source switched while the key is held, the lamp, the sidetone and the decoder's text in
// the message box. Time runs on the window's clock seam, so gaps are exact.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "app/bar_canvas.h"
#include "app/free_spin_box.h"
#include "app/lamp.h"
#include "app_fixture.h"
#include "keying/decoder.h"

using vandrel::AppTestAccess;

namespace {

// X11 key codes and keysyms of the two Control keys.
constexpr quint32 LEFT_CTRL = 37, RIGHT_CTRL = 105;

// Fixture for keying: it swaps the window's clock for the member now, so pass() moves time by
// exact steps and runs one pump tick. It also builds the key and mouse events by hand.
class KeyingTest : public AppTest {
protected:
    // Writes mode as key_input in the settings file, installs the fake clock, then activates the
    // window and waits until it really is active.
    vandrel::App& start_keying(const char* mode) {
        auto& a = start(std::string(R"({"key_input": ")") + mode + R"("})");
        // The clock returns now in seconds; pass() adds ms/1000 to it.
        a.clock = [this] { return now; };
        root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
        return a;
    }

    void send_key(QWidget* target, QEvent::Type type, int key, quint32 scan, quint32 keysym,
                  Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
        // The event carries the native scan code and native key, which is how the tests tell left
        // from right Control. Its text is empty, and repeat sets the toolkit's auto-repeat mark.
        QKeyEvent event(type, key, modifiers, scan, keysym, 0, QString(), repeat);
        QApplication::sendEvent(target, &event);
    }
    void ctrl(QEvent::Type type, quint32 scan = LEFT_CTRL) {
        // The keysym follows the scan code, one value for each Control key. A press carries
        // ControlModifier and a release none, as a real keyboard reports them.
        send_key(app->ent, type, Qt::Key_Control, scan, scan == LEFT_CTRL ? 0xffe3 : 0xffe4,
                 type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier);
    }
    void space(QWidget* target, QEvent::Type type, bool repeat = false) {
        send_key(target, type, Qt::Key_Space, 65, 0x20, {}, repeat);
    }
    void mouse(QEvent::Type type) {
        // Local point (5,5) on the key pad, with the matching global point. A release reports no
        // button held; a press or a double-click reports the left one.
        QMouseEvent event(type, QPointF(5, 5), app->keypad->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(app->keypad, &event);
    }

    // Lets `ms` pass and runs one pass of the pump.
    void pass(double ms) {
        // Example: pass(80) moves now from 1000 to 1000.08.
        now += ms / 1000;
        AppTestAccess::tick(*app);
    }

    // One element through the given press and release, 80 ms a dit at the default 15 WPM.
    void element(char e, const std::function<void()>& down, const std::function<void()>& up) {
        down();
        // 80 ms is one dit and 240 ms three dits (a dah); the 80 ms after the release is the gap
        // between elements.
        pass(e == '.' ? 80 : 240);
        up();
        pass(80);
    }
    void vail(const std::string& pattern) {
        for (char e : pattern) {
            element(
                e, [&] { ctrl(QEvent::KeyPress); }, [&] { ctrl(QEvent::KeyRelease); });
        }
        pass(200);  // letter gap
    }
    // Added after the gaps that vail() leaves, the silence since the last release reaches 80 + 200
    // + 400 = 680 ms.
    void word_gap() { pass(400); }

    // Seconds on the fake clock.
    double now = 1000;
};

}  // namespace

TEST_F(KeyingTest, VailLeftControlKeysLettersAndWordSpacesIntoTheMessageBox) {
    // The speed label stays empty until a word has been keyed.
    auto& a = start_keying("Vail (Left Ctrl)");
    EXPECT_EQ(a.lbl_speed->text(), "");
    ctrl(QEvent::KeyPress);
    // The lamp lights on the press itself; 20 ms later the pattern label shows one element mark.
    EXPECT_EQ(a.lamp->fill(), QColor("#30c030"));
    pass(20);
    EXPECT_EQ(a.lbl_pattern->text(), QString(QChar(0x25AE)));
    // A 240 ms hold followed by an 80 ms gap makes the dah that starts C.
    pass(220);
    ctrl(QEvent::KeyRelease);
    EXPECT_EQ(a.lamp->fill(), QColor("#555555"));
    pass(80);
    for (const char* letter : {".-.", "--.-"}) vail(letter);  // C from -.-. above
    word_gap();
    vail("-..");
    vail(".");
    // The letter gaps already ended D and E, so both are in the box before any word gap, with the
    // cursor after the five characters.
    EXPECT_EQ(a.ent->text(), "CQ DE");
    EXPECT_EQ(a.ent->cursorPosition(), 5);
    word_gap();
    EXPECT_EQ(a.ent->text(), "CQ DE ");
    // The speed estimate appears once the word space is added.
    EXPECT_EQ(a.lbl_speed->text(), "Your speed ~15 WPM");
    EXPECT_TRUE(sidetone().empty()) << "the Vail adapter brings its own sidetone";
}

TEST_F(KeyingTest, EitherControlKeyKeysAStraightKeyAndWordSpacesNeverDoubleOrLead) {
    auto& a = start_keying("Vail (Left Ctrl)");
    // An adapter whose own keyer types dahs on Right Ctrl, or a sideswiper on both keys.
    ctrl(QEvent::KeyPress, RIGHT_CTRL);
    EXPECT_TRUE(a.key_is_down);
    // Right Ctrl goes down at 0 ms, Left Ctrl at 100 ms, and both are released at 240 ms: one held
    // contact of 240 ms, a single dah.
    pass(100);
    ctrl(QEvent::KeyPress);
    pass(140);
    ctrl(QEvent::KeyRelease, RIGHT_CTRL);
    EXPECT_TRUE(a.key_is_down) << "down while either key is held";
    ctrl(QEvent::KeyRelease);
    EXPECT_FALSE(a.key_is_down);
    pass(80);
    EXPECT_EQ(a.decoder->elems, "-") << "the two keys made one element";
    // 80 + 200 + 400 ms of silence after the release end the letter T and add the word space.
    pass(200);
    word_gap();
    EXPECT_EQ(a.ent->text(), "T ");
    a.ent->setText("");
    vail("-");
    a.ent->setText("HI ");  // the operator typed a blank meanwhile
    word_gap();
    EXPECT_EQ(a.ent->text(), "HI ") << "the word space after a typed blank adds nothing";
    a.ent->setText("");
    vail("-");
    a.ent->setText("");
    word_gap();
    EXPECT_EQ(a.ent->text(), "") << "a word space into an empty box adds nothing";
}

TEST_F(KeyingTest, AnotherKeyWhileLeftControlIsHeldDropsTheElement) {
    // For each of Ctrl+C and Ctrl+V, a fresh window keys a dah, then a second Control press is
    // spoiled by that key.
    struct Spoiler {
        const char* name;
        int key;
        quint32 scan;
        quint32 keysym;
    };
    for (const Spoiler& s :
         {Spoiler{"C (copy)", Qt::Key_C, 54, 'c'}, Spoiler{"V (paste)", Qt::Key_V, 55, 'v'}}) {
        SCOPED_TRACE(s.name);
        auto& a = start_keying("Vail (Left Ctrl)");
        a.ent->setText("COPY ME");
        a.ent->selectAll();
        element(
            '-', [&] { ctrl(QEvent::KeyPress); }, [&] { ctrl(QEvent::KeyRelease); });
        ctrl(QEvent::KeyPress);
        pass(40);
        // The C or V key arrives 40 ms into the second Control press.
        send_key(a.ent, QEvent::KeyPress, s.key, s.scan, s.keysym, Qt::ControlModifier);
        send_key(a.ent, QEvent::KeyRelease, s.key, s.scan, s.keysym, Qt::ControlModifier);
        pass(40);
        ctrl(QEvent::KeyRelease);
        EXPECT_EQ(a.decoder->elems, "-") << "the letter keyed before stays";
        // last_up is 1000.40 s, the spoiled release, not the dah's release at 1000.24 s: 1000 +
        // 0.24 + 0.08 + 0.04 + 0.04.
        EXPECT_EQ(*a.decoder->last_up, now) << "its gap restarts from the release";
        EXPECT_EQ(a.bar_elems.size(), 1u);
        // Only 150 ms of silence have passed since the spoiled release, so the letter stays open.
        // At 250 ms it closes as T.
        pass(150);
        EXPECT_EQ(a.decoder->elems, "-") << "150 ms after the cancel the letter is still open";
        pass(100);
        // The selected text is kept, and the decoded T is appended after it.
        EXPECT_EQ(a.ent->text(), "COPY MET");
        // Each spoiler gets a fresh App and player. The shared job and sidetone log keeps growing.
        app.reset();
        root.reset();
    }
}

TEST_F(KeyingTest, TheSpacebarKeysOnlyTheFocusedKeyPadAndIgnoresAutoRepeat) {
    auto& a = start_keying("Spacebar");
    EXPECT_TRUE(a.lbl_vail->isHidden());
    EXPECT_TRUE(a.keypad->isVisible());
    EXPECT_EQ(a.keypad->text(), "SPACEBAR KEY PAD - click here, then key");
    a.v_tone->setText("700");
    a.v_vol->setText("250");  // read back limited to 100 %

    // Spacebar events sent to the message box do not key and produce no sidetone.
    space(a.ent, QEvent::KeyPress);
    space(a.ent, QEvent::KeyRelease);
    EXPECT_FALSE(a.key_is_down) << "the spacebar keys only the focused key pad";
    EXPECT_TRUE(sidetone().empty());

    // A mouse press and release on the pad only give it the focus and turn it green.
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    EXPECT_TRUE(a.keypad->hasFocus());
    EXPECT_EQ(a.keypad->palette().color(QPalette::Window), QColor("#cfe8cf"));
    EXPECT_FALSE(a.key_is_down) << "a click only gives the pad focus";

    a.ent->clear();
    // One press, five auto-repeat presses 40 ms apart, then a release: 200 ms held and one dah,
    // with the repeats ignored.
    space(a.keypad, QEvent::KeyPress);
    for (int i = 0; i < 5; ++i) {
        pass(40);
        space(a.keypad, QEvent::KeyPress, true);
    }
    space(a.keypad, QEvent::KeyRelease);
    EXPECT_EQ(a.bar_elems.size(), 1u);
    EXPECT_EQ(a.bar_elems[0].element, "-");
    EXPECT_NEAR(a.bar_elems[0].ms, 200, 1e-6);
    // The 250 entered as volume is limited, so the sidetone starts at 700 Hz with volume 1.
    EXPECT_EQ(sidetone(), (std::vector<std::string>{"on 700 1", "off"}));
    // 300 ms of silence ends the letter as T, with no word space yet.
    pass(300);
    EXPECT_EQ(a.ent->text(), "T");

    // Once the focus leaves the pad, it turns grey again.
    a.ent->setFocus();
    EXPECT_EQ(a.keypad->palette().color(QPalette::Window), QColor("#e6e6e6"));
}

// X11 repeats a held key as a release and a press with one server time stamp, which the
// toolkit does not always mark as auto-repeat.
TEST_F(KeyingTest, AHeldSpacebarThatRepeatsUnmarkedStaysOneElement) {
    auto& a = start_keying("Spacebar");
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    ASSERT_TRUE(a.keypad->hasFocus());
    auto stamped = [&](QEvent::Type type, unsigned long stamp) {
        QKeyEvent event(type, Qt::Key_Space, {}, 65, 0x20, 0);
        event.setTimestamp(stamp);
        QApplication::sendEvent(a.keypad, &event);
    };
    // A 720 ms dah at 5 WPM with the keyboard repeating from 660 ms every 40 ms, then a
    // quick real dit, whose press comes 60 ms after the release.
    a.v_wpm->setText("5");
    // 5 WPM is applied through settings_changed, so a dit is 240 ms and a dah 720 ms.
    AppTestAccess::settings_changed(a);
    stamped(QEvent::KeyPress, 50000);
    pass(660);
    // Repeats come at stamps 50660 and 50700, each a release and a press with one stamp. The loop
    // passes 40 ms, then 20 ms, reaching 720 ms at the real release.
    for (unsigned long stamp = 50660; stamp < 50720; stamp += 40) {
        stamped(QEvent::KeyRelease, stamp);
        stamped(QEvent::KeyPress, stamp);
        pass(stamp == 50660 ? 40 : 20);
    }
    stamped(QEvent::KeyRelease, 50720);
    // The real release, then 60 ms later a real press held 240 ms: the dit.
    pass(60);
    stamped(QEvent::KeyPress, 50780);
    pass(240);
    stamped(QEvent::KeyRelease, 51020);
    pass(20);
    ASSERT_EQ(a.bar_elems.size(), 2u);
    EXPECT_EQ(a.bar_elems[0].element, "-");
    EXPECT_NEAR(a.bar_elems[0].ms, 720, 1e-6);
    EXPECT_EQ(a.bar_elems[1].element, ".");
    // The repeats' releases only dip the sidetone for the moment before their presses.
    EXPECT_EQ(sidetone().front(), "on 600 0.6");
    EXPECT_EQ(sidetone().back(), "off");
    // 3 s of silence ends the letter N and adds the word space.
    pass(3000);
    EXPECT_EQ(a.ent->text(), "N ");
}

TEST_F(KeyingTest, SpacePressesOnTheKeyPadNeverSpoilAVailElement) {
    auto& a = start_keying("Vail (Left Ctrl)");
    a.keypad->parentWidget()
        ->show();  // reachable only while laid out; the press must still be consumed
    a.keypad->setFocus();
    // Left Ctrl is held 60 ms with a spacebar press and release on the pad in between, and it must
    // still decode as a dit.
    ctrl(QEvent::KeyPress);
    pass(60);
    space(a.keypad, QEvent::KeyPress);
    space(a.keypad, QEvent::KeyRelease);
    ctrl(QEvent::KeyRelease);
    EXPECT_EQ(a.decoder->elems, ".");
}

TEST_F(KeyingTest, TheMouseKeysOnTheKeyPadWithFastDoubleClicksCounted) {
    auto& a = start_keying("Mouse");
    EXPECT_EQ(a.keypad->text(), "MOUSE KEY PAD - hold the left button here to key");
    a.keypad->setFocus();
    EXPECT_EQ(a.keypad->palette().color(QPalette::Window), QColor("#e6e6e6"))
        << "grey whatever its focus";
    // Three 80 ms dits; the middle one begins with a double-click event, which must key just like
    // a press. 200 ms later the letter is decoded as S.
    element(
        '.', [&] { mouse(QEvent::MouseButtonPress); }, [&] { mouse(QEvent::MouseButtonRelease); });
    element(
        '.', [&] { mouse(QEvent::MouseButtonDblClick); },
        [&] { mouse(QEvent::MouseButtonRelease); });
    element(
        '.', [&] { mouse(QEvent::MouseButtonPress); }, [&] { mouse(QEvent::MouseButtonRelease); });
    pass(200);
    EXPECT_EQ(a.ent->text(), "S");
    EXPECT_EQ(sidetone(), (std::vector<std::string>{"on 600 0.6", "off", "on 600 0.6", "off",
                                                    "on 600 0.6", "off"}));
    space(a.keypad, QEvent::KeyPress);
    EXPECT_FALSE(a.key_is_down) << "the spacebar does not key in Mouse mode";
    space(a.keypad, QEvent::KeyRelease);
}

TEST_F(KeyingTest, ASourceSwitchedWhileTheKeyIsHeldKeepsItDownUntilTheNewSourceReleases) {
    auto& a = start_keying("Spacebar");
    a.keypad->setFocus();
    // The spacebar is pressed, then the source is switched to Mouse while it is still held, so the
    // spacebar release no longer ends the element.
    space(a.keypad, QEvent::KeyPress);
    pass(40);
    a.v_key->setCurrentText("Mouse");
    AppTestAccess::settings_changed(a);
    EXPECT_EQ(a.keypad->text(), "MOUSE KEY PAD - hold the left button here to key");
    space(a.keypad, QEvent::KeyRelease);
    EXPECT_TRUE(a.key_is_down);
    EXPECT_EQ(a.lamp->fill(), QColor("#30c030"));
    pass(40);
    EXPECT_TRUE(a.bar_down_at.has_value());
    // After 80 ms held, the live row's end minus its 10 px start is (width - 100) * 80 / 300.
    // Example: a 400 px bar gives 80 px.
    EXPECT_NEAR(a.bar->drawing().rects.back().x1 - 10, (a.bar->width() - 100) * 80.0 / 300, 1e-6)
        << "the live row grows";
    // The mouse release ends the element: one 80 ms dit.
    mouse(QEvent::MouseButtonRelease);
    EXPECT_FALSE(a.key_is_down);
    EXPECT_EQ(a.decoder->elems, ".");

    // Back in Vail mode, the hint shows while the key pad and the sidetone label hide.
    a.v_key->setCurrentText("Vail (Left Ctrl)");
    AppTestAccess::settings_changed(a);
    EXPECT_TRUE(a.lbl_vail->isVisible());
    EXPECT_FALSE(a.keypad->isVisible());
    EXPECT_FALSE(a.lbl_side->isVisible());
}

// 10 px between the speed label and the Vail hint's text or the key pad's border, and as
// much after them; the sidetone label follows the pad.
TEST_F(KeyingTest, TheKeyRowLeavesTenPixelsAroundTheHintAndTheKeyPad) {
    // The x position of a widget's left edge in window coordinates.
    auto left = [this](QWidget* w) { return w->mapTo(root.get(), QPoint(0, 0)).x(); };
    auto right = [&](QWidget* w) { return left(w) + w->width(); };
    auto& a = start_keying("Vail (Left Ctrl)");
    QApplication::processEvents();
    // The gap is measured to the hint's text, inside its contents rectangle, not to its frame.
    EXPECT_EQ(left(a.lbl_vail) + a.lbl_vail->contentsRect().left() - right(a.lbl_speed), 10);
    // The space to the right of the text, inside the hint, is also 10 px.
    EXPECT_EQ(a.lbl_vail->width() - a.lbl_vail->contentsRect().right() - 1, 10);
    for (const char* mode : {"Spacebar", "Mouse"}) {
        SCOPED_TRACE(mode);
        a.v_key->setCurrentText(mode);
        AppTestAccess::settings_changed(a);
        QApplication::processEvents();
        EXPECT_EQ(left(a.keypad) - right(a.lbl_speed), 10);
        EXPECT_EQ(left(a.lbl_side) - right(a.keypad), 10);
    }
}

TEST_F(KeyingTest, TheErrorSignalDropsTheLastWord) {
    struct Case {
        std::string before;
        std::string after;
    };
    // The last word goes with any trailing blank, while the blank before it stays; a single word
    // leaves an empty box.
    for (const Case& c : {Case{"TEST ONE TWO", "TEST ONE "}, Case{"TEST ONE TWO ", "TEST ONE "},
                          Case{"HELLO", ""}}) {
        auto& a = start_keying("Vail (Left Ctrl)");
        a.ent->setText(QString::fromStdString(c.before));
        // Six dits make the error signal, which the bar shows as <HH>.
        vail("......");
        EXPECT_EQ(a.ent->text().toStdString(), c.after) << c.before;
        EXPECT_EQ(a.bar_letter, "<HH>");
        word_gap();
        EXPECT_EQ(a.ent->text().toStdString(), c.after) << "no word space follows the erase";
        app.reset();
        root.reset();
    }
}

TEST_F(KeyingTest, APatternWithoutALetterShowsOnTheBarAndStaysOutOfTheMessageBox) {
    auto& a = start_keying("Vail (Left Ctrl)");
    vail("-.-");
    // ..-- decodes to no letter. The bar shows it in brackets and the box gets nothing, so K,
    // ..--, K leaves KK.
    vail("..--");
    EXPECT_EQ(a.bar_letter, "[..--]");
    vail("-.-");
    word_gap();
    EXPECT_EQ(a.ent->text(), "KK ");
}

TEST_F(KeyingTest, TheBarCollectsWhileSwitchedOffAndANewLetterClearsIt) {
    auto& a = start_keying("Vail (Left Ctrl)");
    // With the bar hidden, elements still collect in bar_elems.
    a.v_bar->setChecked(false);
    AppTestAccess::settings_changed(a);
    EXPECT_TRUE(a.bar->isHidden());
    element(
        '.', [&] { ctrl(QEvent::KeyPress); }, [&] { ctrl(QEvent::KeyRelease); });
    EXPECT_EQ(a.bar_elems.size(), 1u);
    a.v_bar->setChecked(true);
    AppTestAccess::settings_changed(a);
    EXPECT_FALSE(a.bar->isHidden());
    ASSERT_EQ(a.bar->drawing().rects.size(), 1u) << "switching it on shows the letter in progress";
    pass(200);
    EXPECT_EQ(a.bar_letter, "E");
    // The first press of the next letter clears the finished E from the bar.
    ctrl(QEvent::KeyPress);
    EXPECT_TRUE(a.bar_elems.empty());
    EXPECT_TRUE(a.bar_letter.empty());
    ctrl(QEvent::KeyRelease);
}

TEST_F(KeyingTest, AKeyHeldWhileTheFocusMovesAwayIsReleasedAndItsElementCancelled) {
    struct Case {
        const char* mode;
        const char* what;
        std::function<void()> press;
        std::function<void(QWidget& other)> move_focus;
    };
    const auto space_down = [this] {
        app->keypad->setFocus();
        space(app->keypad, QEvent::KeyPress);
    };
    // Tab sent to the pad moves the focus to the next widget.
    const auto tab = [this](QWidget&) { QTest::keyClick(app->keypad, Qt::Key_Tab); };
    // Activating a second top-level window deactivates the app's window.
    const auto other_window = [this](QWidget& other) {
        other.show();
        other.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
        EXPECT_FALSE(root->isActiveWindow());
    };
    const std::vector<Case> cases = {
        {"Spacebar", "Tab moves the focus off the pad", space_down, tab},
        {"Spacebar", "another window becomes active", space_down, other_window},
        {"Mouse", "another window becomes active", [this] { mouse(QEvent::MouseButtonPress); },
         other_window},
        {"Vail (Left Ctrl)", "another window becomes active", [this] { ctrl(QEvent::KeyPress); },
         other_window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.what);
        auto& a = start_keying(c.mode);
        QWidget other;
        c.press();
        // The key is down 60 ms into the press. Moving the focus must then release it without
        // decoding the element.
        pass(60);
        ASSERT_TRUE(a.key_is_down);
        c.move_focus(other);
        EXPECT_FALSE(a.key_is_down);
        EXPECT_EQ(a.lamp->fill(), QColor("#555555"));
        EXPECT_EQ(a.decoder->elems, "") << "the element is cancelled, not decoded";
        // Vail mode never drives the sidetone, so only the other sources are checked for a final
        // off.
        if (std::string(c.mode) != "Vail (Left Ctrl)") {
            EXPECT_EQ(sidetone().back(), "off");
        }
        pass(500);
        EXPECT_EQ(a.ent->text(), "");
        app.reset();
        root.reset();
        // The sidetone log is shared across the windows of this test, so it is emptied for the
        // next case.
        played->sidetone.clear();
    }
}

// Paddles reach the keyer from every input, and its elements reach the message box. The
// fixture's player has no stream, so the keyer keeps its own time: these run in real time.
TEST_F(KeyingTest, EachInputsPaddlesKeyThroughTheKeyer) {
    using Press = std::function<void(bool down)>;
    // Each builder returns a Press that sends the down or the up event for one paddle.
    const auto pad_key = [this](int key, quint32 scan) -> Press {
        return [=, this](bool down) {
            send_key(app->keypad, down ? QEvent::KeyPress : QEvent::KeyRelease, key, scan, 0);
        };
    };
    const auto button = [this](Qt::MouseButton b) -> Press {
        return [=, this](bool down) {
            QMouseEvent event(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
                              QPointF(5, 5), app->keypad->mapToGlobal(QPointF(5, 5)), b,
                              down ? b : Qt::NoButton, {});
            QApplication::sendEvent(app->keypad, &event);
        };
    };
    const auto control = [this](quint32 scan) -> Press {
        return [=, this](bool down) { ctrl(down ? QEvent::KeyPress : QEvent::KeyRelease, scan); };
    };
    const struct {
        const char* name;
        const char* config;
        Press dah, dit;
    } cases[] = {
        {"Vail", R"json({"key_input": "Vail (Left Ctrl)", "keyer": "Iambic A"})json",
         control(RIGHT_CTRL), control(LEFT_CTRL)},
        {"Vail, swapped",
         R"json({"key_input": "Vail (Left Ctrl)", "keyer": "Iambic A", "paddles_swapped": true})json",
         control(LEFT_CTRL), control(RIGHT_CTRL)},
        {"key pad ] and .", R"json({"key_input": "Spacebar", "keyer": "Iambic A"})json",
         pad_key(Qt::Key_BracketRight, 35), pad_key(Qt::Key_Period, 60)},
        {"key pad / and [", R"json({"key_input": "Spacebar", "keyer": "Ultimatic"})json",
         pad_key(Qt::Key_Slash, 61), pad_key(Qt::Key_BracketLeft, 34)},
        {"mouse", R"json({"key_input": "Mouse", "keyer": "Iambic B"})json", button(Qt::RightButton),
         button(Qt::LeftButton)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's config is spliced in after its opening brace, giving {"wpm": 20, "key_input":
        // ...} for every case.
        auto& a = start(std::string(R"json({"wpm": 20, )json") + (c.config + 1));
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        a.keypad->setFocus();
        // A dah (180 ms at 20 WPM), and a dit pressed during its gap: N.
        c.dah(true);
        // The dit paddle goes down 200 ms after the dah began. That is inside the 180 ms dah plus
        // its 60 ms gap at 20 WPM, so the keyer queues it.
        QTest::qWait(30);
        c.dah(false);
        QTest::qWait(170);
        c.dit(true);
        QTest::qWait(30);
        c.dit(false);
        // Polls in real time, for up to 3 s, while the keyer plays and the decoder ends the
        // letter.
        EXPECT_TRUE(QTest::qWaitFor([&] { return a.ent->text() == "N"; }, 3000))
            << a.ent->text().toStdString();
        EXPECT_TRUE(sidetone().empty()) << "the keyer sounds its elements, not the straight key";
        app.reset();
        root.reset();
    }
}

TEST_F(KeyingTest, TheKeyerChoiceIsStoredAndAnUnknownOneIsTheStraightKey) {
    const struct {
        const char* config;
        const char* keyer;
        bool swapped;
    } cases[] = {
        {R"json({})json", "Straight key", false},
        {R"json({"keyer": "Bug", "paddles_swapped": true})json", "Bug", true},
        {R"json({"keyer": "Cootie", "paddles_swapped": 0})json", "Straight key", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        auto& a = start(c.config);
        EXPECT_EQ(a.v_keyer->currentText().toStdString(), c.keyer);
        EXPECT_EQ(a.v_swap->isChecked(), c.swapped);
        // The file that saved() reads back must hold the keyer and swap choice shown in the
        // window.
        AppTestAccess::settings_changed(a);
        EXPECT_EQ(saved()["keyer"], c.keyer);
        EXPECT_EQ(saved()["paddles_swapped"], c.swapped);
        app.reset();
        root.reset();
    }
}
