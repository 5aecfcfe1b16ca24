// The main window: start values, reading controls back with clamping and rounding, saving,
// the event pump, the stacking of rows, and closing.
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/bar_canvas.h"
#include "app/fonts.h"
#include "app/free_spin_box.h"
#include "app/lamp.h"
#include "app/settings.h"
#include "app_fixture.h"
#include "keying/decoder.h"

using vandrel::AppTestAccess;

namespace {

void type_and_return(vandrel::FreeSpinBox* box, const QString& text) {
    // setText alone commits nothing; the Return key makes the box's value be read into the
    // settings and saved.
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

}  // namespace

TEST_F(AppTest, WindowHasItsTitleSizesAndStartsWithFocusInTheMessageBox) {
    auto& a = start();
    EXPECT_EQ(root->windowTitle(), "Vandrel   0.15 - phase 2 (MeshCore link)");
    EXPECT_EQ(root->size(), QSize(900, 720));
    EXPECT_EQ(root->minimumSize(), QSize(780, 560));
    EXPECT_EQ(QApplication::focusWidget(), a.ent);
    EXPECT_FALSE(a.btn_name->isEnabled());
    EXPECT_EQ(a.lbl_pattern->text(), "");
    EXPECT_EQ(a.lbl_speed->text(), "");
    EXPECT_EQ(a.txt->font().pointSize(), 11);
    EXPECT_TRUE(vandrel::renders_monospaced(a.txt->font()));
    // renders_monospaced also recognises a proportional font as not monospaced.
    EXPECT_FALSE(vandrel::renders_monospaced(QFont("DejaVu Sans", 11)))
        << "the glyph check tells a proportional font";
}

TEST_F(AppTest, StoredValuesAreTranslatedWhenShown) {
    // Older or unknown stored values are mapped on display: "CW then reveal" becomes reveal after
    // RX, an unknown link becomes Offline, the string "yes" checks the box and 0 unchecks it.
    auto& a = start(R"({"rx_mode": "CW then reveal", "link": "Carrier pigeon", "debug": "yes",
                       "timing_bar": 0, "wpm": 12.5, "letter_gap": 3.0, "callsign": "sm5x"})");
    EXPECT_EQ(a.v_rx->currentText(), "CW-Reveal after RX");
    EXPECT_EQ(a.v_link->currentText(), "Offline (loopback)");
    EXPECT_TRUE(a.v_debug->isChecked());
    EXPECT_FALSE(a.v_bar->isChecked());
    EXPECT_EQ(a.v_wpm->text(), "12.5");
    EXPECT_EQ(a.v_gap->text(), "3.0");
    EXPECT_EQ(a.v_call->text(), "sm5x");
    EXPECT_DOUBLE_EQ(a.decoder->wpm(), 12.5);
    EXPECT_DOUBLE_EQ(a.decoder->letter_factor, 3.0);
    // The word factor is the letter gap times 2.4, so a gap of 3.0 gives 7.2.
    EXPECT_DOUBLE_EQ(a.decoder->word_factor, 3.0 * 2.4);
}

TEST_F(AppTest, UnknownReceiveModeShowsBothAndOldClickNameIsTranslated) {
    // An unknown mode falls back to Both, and the older name "CW" maps to reveal on click.
    EXPECT_EQ(start(R"({"rx_mode": "Morse only"})").v_rx->currentText(), "Both");
    app.reset();
    EXPECT_EQ(start(R"({"rx_mode": "CW"})").v_rx->currentText(), "CW-Reveal on click");
}

TEST_F(AppTest, TypedNumbersAreClampedAndRoundedIntoTheSettingsWhileBoxesKeepTheText) {
    auto& a = start();
    struct Case {
        vandrel::FreeSpinBox* box;
        QString typed;
        const char* key;
        vandrel::Settings expected;
    };
    // WPM is held within 5 and 40 and its fraction is dropped (12.9 gives 12). Unreadable text
    // takes the default, 15 for WPM and 600 for tone. Tone has a floor of 300 and volume a ceiling
    // of 100. The letter gap is held within 1.5 and 4.0 at one decimal: 2.25 gives 2.2, 2.35 gives
    // 2.4, 2.65 gives 2.6.
    const std::vector<Case> cases = {
        {a.v_wpm, "99", "wpm", 40},           {a.v_wpm, "12.9", "wpm", 12},
        {a.v_wpm, " 7 ", "wpm", 7},           {a.v_wpm, "fast", "wpm", 15},
        {a.v_tone, "250", "tone", 300},       {a.v_tone, "inf", "tone", 600},
        {a.v_vol, "100.9", "volume", 100},    {a.v_gap, "2.25", "letter_gap", 2.2},
        {a.v_gap, "2.35", "letter_gap", 2.4}, {a.v_gap, "0.5", "letter_gap", 1.5},
        {a.v_gap, "9", "letter_gap", 4.0},    {a.v_gap, "2.65", "letter_gap", 2.6},
    };
    for (const Case& c : cases) {
        type_and_return(c.box, c.typed);
        EXPECT_EQ(a.cfg[c.key], c.expected) << c.key << " typed " << c.typed.toStdString();
        EXPECT_EQ(saved()[c.key], c.expected) << c.key << " typed " << c.typed.toStdString();
        // The box keeps exactly what was typed; only the settings hold the clamped value.
        EXPECT_EQ(c.box->text(), c.typed);
    }
}

TEST_F(AppTest, EmptyFarnsworthFollowsTheWpmJustRead) {
    auto& a = start();
    a.v_wpm->setText("20");
    type_and_return(a.v_fwpm, "");
    // An empty Farnsworth box takes the WPM box's current text, 20, even though that box was never
    // committed, and both are saved.
    EXPECT_EQ(saved()["fwpm"], 20);
    EXPECT_EQ(saved()["wpm"], 20);
}

TEST_F(AppTest, ArrowsStepWithinTheRangeAndSave) {
    auto& a = start();
    // Up steps from the default 15 to 16 and saves at once.
    QTest::keyClick(a.v_wpm, Qt::Key_Up);
    EXPECT_EQ(a.v_wpm->text(), "16");
    EXPECT_EQ(saved()["wpm"], 16);
    a.v_gap->setText("3.95");
    QTest::keyClick(a.v_gap, Qt::Key_Up);
    // Stepping up from 3.95 stops at the ceiling of 4.0.
    EXPECT_EQ(a.v_gap->text(), "4.0");
    EXPECT_EQ(saved()["letter_gap"], 4.0);
    a.v_vol->setText("7");
    QTest::keyClick(a.v_vol, Qt::Key_Down);
    EXPECT_EQ(a.v_vol->text(), "5");
}

TEST_F(AppTest, CallSignIsSavedTrimmedInUpperCaseWhenItLosesFocus) {
    auto& a = start();
    a.v_call->setText("  sm5åbc ");
    // Typing alone writes no file; the callsign is saved only on focus out.
    EXPECT_FALSE(std::filesystem::exists(scratch / "own" / "config.json"))
        << "saved only when the focus leaves";
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(a.v_call, &out);
    // The saved callsign is trimmed and upper-cased, including non-ASCII letters.
    EXPECT_EQ(saved()["callsign"], "SM5ÅBC");
    const std::string text = read_file(scratch / "own" / "config.json");
    EXPECT_NE(text.find(R"("callsign": "SM5\u00c5BC")"), std::string::npos) << text;
}

TEST_F(AppTest, ChoicesAndCheckBoxesSaveAndRetuneTheDecoder) {
    auto& a = start(R"({"wpm": 20, "extra": {"kept": true}})");
    a.v_rx->setCurrentText("Text");
    // QComboBox emits activated only on user interaction, so setCurrentText needs this manual emit
    // to reach the save handler.
    emit a.v_rx->activated(2);
    EXPECT_EQ(saved()["rx_mode"], "Text");
    QTest::mouseClick(a.v_debug, Qt::LeftButton);
    EXPECT_EQ(saved()["debug"], true);
    type_and_return(a.v_gap, "3");
    EXPECT_DOUBLE_EQ(a.decoder->letter_factor, 3.0);
    EXPECT_DOUBLE_EQ(a.decoder->word_factor, 3.0 * 2.4);
    // Changing the letter gap retunes the factors but leaves the speed estimate where it was.
    EXPECT_DOUBLE_EQ(a.decoder->wpm(), 20) << "the speed estimate is seeded only at start";
    const vandrel::Settings file = saved();
    EXPECT_EQ(file["extra"], vandrel::Settings({{"kept", true}}));
    // An unknown key in the stored settings is kept and written after the known ones.
    EXPECT_EQ(std::prev(file.end()).key(), "extra");
}

TEST_F(AppTest, ANewWpmRestartsTheDecodersSpeedEstimate) {
    auto& a = start(R"({"wpm": 20})");
    a.decoder->key_down(1.0);
    // At 20 WPM a dit lasts 60 ms, so a 40 ms dit is fast and pulls the estimate upward.
    a.decoder->key_up(1.04);  // a fast dit moves the estimate off 20
    const double keyed = a.decoder->wpm();
    ASSERT_GT(keyed, 21);
    type_and_return(a.v_gap, "3");
    EXPECT_DOUBLE_EQ(a.decoder->wpm(), keyed) << "other settings leave the estimate alone";
    type_and_return(a.v_wpm, "30");
    EXPECT_DOUBLE_EQ(a.decoder->wpm(), 30);
    // A new WPM resets the timing, with the dah at three dits.
    EXPECT_DOUBLE_EQ(a.decoder->dah, 3 * a.decoder->dit);
    a.decoder->key_down(2.0);
    a.decoder->key_up(2.05);
    type_and_return(a.v_wpm, "30");
    // Committing the same WPM again does not reset the estimate that the second dit moved.
    EXPECT_NE(a.decoder->wpm(), 30) << "an unchanged WPM is no restart";
}

TEST_F(AppTest, SettingsOfTheLegacyFolderAreTakenAndTheFirstSaveWritesTheOwnFolder) {
    // The legacy settings live in Vandrel under the roaming folder of the scratch tree.
    std::filesystem::create_directories(scratch / "roaming" / "Vandrel");
    const std::string legacy = R"({"callsign": "OLD1", "tone": 750})";
    write_file(scratch / "roaming" / "Vandrel" / "config.json", legacy);
    testing::internal::CaptureStdout();
    auto& a = start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[CONFIG] migrating settings from"), std::string::npos);
    EXPECT_EQ(a.v_call->text(), "OLD1");
    EXPECT_EQ(a.v_tone->text(), "750");
    // Loading migrates the settings in memory only; the own folder gets no file until the first
    // save.
    EXPECT_FALSE(std::filesystem::exists(scratch / "own" / "config.json"));
    AppTestAccess::settings_changed(a);
    EXPECT_EQ(saved()["tone"], 750);
    // The first save writes to the own folder and leaves the legacy file untouched.
    EXPECT_EQ(read_file(scratch / "roaming" / "Vandrel" / "config.json"), legacy);
}

TEST_F(AppTest, ReadOnlyOwnFolderKeepsSettingsInTheFallbackAndSaysSoInTheWarning) {
    // A regular file named "file" makes scratch/file/app impossible to create, which forces the
    // fallback folder.
    write_file(scratch / "file", "");
    const auto own = scratch / "file" / "app";
    const vandrel::AppFolder folder = vandrel::_find_app_dir(own);
    vandrel::set_app_folder(folder);
    auto& a = start();
    type_and_return(a.v_wpm, "22");
    // The committed WPM is read back from the fallback folder's config file.
    EXPECT_EQ(vandrel::load_config_from(scratch / "roaming" / "Vandrel" / "config.json",
                                        scratch / "none")["wpm"],
              22);
    const std::string warning = vandrel::fallback_warning(folder);
    EXPECT_EQ(
        warning,
        "Vandrel can't save files in its own folder:\n\n" + own.string() +
            "\n\nSettings and the log are being kept in:\n\n" +
            (scratch / "roaming" / "Vandrel").string() +
            "\n\nTo keep everything together, move the Vandrel folder somewhere writable, such as "
            "C:\\Vandrel or your Documents folder - not Program Files.");
}

TEST_F(AppTest, FallbackWarningIsAWarningDialogNamingBothFolders) {
    write_file(scratch / "file", "");
    const vandrel::AppFolder folder = vandrel::_find_app_dir(scratch / "file" / "app");
    vandrel::set_app_folder(folder);
    start();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    // _warn_fallback shows a modal dialog that blocks, so this timer fires inside the dialog's
    // event loop, records its title, text and icon, and accepts it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    poll.start(20);
    vandrel::App::_warn_fallback(*root);
    EXPECT_EQ(title, "Vandrel");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(text.toStdString(), vandrel::fallback_warning(folder));
}

TEST_F(AppTest, ARadioLinkWithAnAddressIsConnectedAutomaticallyAtStart) {
    // Automatic connection needs a radio link together with an address that is not blank; a
    // loopback link with an address does not qualify.
    EXPECT_TRUE(
        start(R"({"link": "MeshCore WiFi", "link_addr": "10.0.0.5:5000"})").auto_connecting);
    app.reset();
    EXPECT_FALSE(start(R"({"link": "MeshCore USB", "link_addr": "   "})").auto_connecting);
    app.reset();
    EXPECT_FALSE(start(R"json({"link": "Offline (loopback)", "link_addr": "10.0.0.5"})json")
                     .auto_connecting);
}

TEST_F(AppTest, PumpHandlesEveryWaitingEntryInOrderBeforeTheDecoderTick) {
    auto& a = start();
    a.ui_q->post(vandrel::ui::Rx{"AA1", "FIRST"});
    // A handler that throws is reported on stdout and the pump goes on with the entries after it.
    a.ui_q->post(vandrel::ui::Call{[] { throw std::runtime_error("handler broke"); }});
    a.ui_q->post(vandrel::ui::Rx{"BB2", "SECOND"});
    // Ends a letter only if the tick of this pass comes after it.
    a.ui_q->post(vandrel::ui::Call{[&a] {
        // A pending ".-" with its last release at time 0 is long past any letter gap, so the
        // decoder tick that follows the queue ends the letter and clears elems.
        a.decoder->elems = ".-";
        a.decoder->last_up = 0.0;
    }});
    a.ui_q->post(vandrel::ui::Rx{"CC3", "THIRD"});
    testing::internal::CaptureStdout();
    AppTestAccess::tick(a);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(a.msgs.size(), 3u);
    EXPECT_EQ(a.msgs[0].sender, "AA1");
    EXPECT_EQ(a.msgs[1].sender, "BB2");
    EXPECT_EQ(a.msgs[2].sender, "CC3");
    EXPECT_EQ(a.decoder->elems, "");
    // The failure report is the only output of the pass.
    EXPECT_EQ(out, "[UI] call event failed: handler broke\n");
}

TEST_F(AppTest, PatternAndSpeedLabelsFollowTheDecoder) {
    auto& a = start();
    // While the key is down the pattern label shows a single mark, and there is no speed yet.
    a.key_is_down = true;
    AppTestAccess::tick(a);
    EXPECT_EQ(a.lbl_pattern->text(), QString::fromUtf8("\u25AE"));
    EXPECT_EQ(a.lbl_speed->text(), "") << "no release yet";
    const double now = 1000.0;
    a.decoder->key_down(now);
    // A 60 ms element is read as a dit.
    a.decoder->key_up(now + 0.06);
    a.key_is_down = false;
    // A release time far in the future keeps the gap from elapsing, so the dit stays visible as
    // the open pattern.
    a.decoder->last_up = 1e12;  // keep the letter open through this pass
    AppTestAccess::tick(a);
    EXPECT_EQ(a.lbl_pattern->text(), ".");
    // The speed label shows the decoder's estimate rounded with lrint.
    EXPECT_EQ(a.lbl_speed->text(), QString("Your speed ~%1 WPM").arg(std::lrint(a.decoder->wpm())));
}

TEST_F(AppTest, PumpRunsByItselfEveryTwentyMilliseconds) {
    auto& a = start();
    a.ui_q->post(vandrel::ui::Rx{"DD4", "HELLO"});
    // No manual tick here: the timer-driven pump alone has to deliver the message within the
    // timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.msgs.size() == 1; }, 2000));
}

TEST_F(AppTest, OnlyTheNetPaneGivesUpHeightWhenTheWindowShrinks) {
    auto& a = start();
    const std::vector<QWidget*> fixed = {a.v_call, a.v_link, a.v_wpm, a.v_key,
                                         a.lamp,   a.bar,    a.ent,   a.btn_send};
    auto heights = [&] {
        std::vector<int> h;
        for (QWidget* w : fixed) h.push_back(w->height());
        return h;
    };
    const auto before = heights();
    const int net_before = a.txt->height();
    // 780 by 560 is the window's minimum size.
    root->resize(780, 560);
    QTest::qWait(50);
    // Every fixed row keeps its height, and only the Net pane shrinks, though it stays taller than
    // 40 pixels.
    EXPECT_EQ(heights(), before);
    EXPECT_LT(a.txt->height(), net_before);
    EXPECT_GT(a.txt->height(), 40);
    root->resize(500, 300);
    QTest::qWait(50);
    // A resize below the minimum is held at 780 by 560.
    EXPECT_GE(root->width(), 780);
    EXPECT_GE(root->height(), 560);
    // Rows keep their order from top to bottom around the Net pane.
    auto y = [&](QWidget* w) { return w->mapTo(root.get(), QPoint()).y(); };
    EXPECT_LT(y(a.v_call), y(a.v_link));
    EXPECT_LT(y(a.v_link), y(a.v_wpm));
    EXPECT_LT(y(a.v_wpm), y(a.v_key));
    EXPECT_LT(y(a.v_key), y(a.txt));
    EXPECT_LT(y(a.txt), y(a.lamp));
    EXPECT_LT(y(a.lamp), y(a.bar));
    EXPECT_LT(y(a.bar), y(a.ent));
}

TEST_F(AppTest, SendRowButtonsGetTheExtraInnerHeight) {
    auto& a = start();
    for (QPushButton* button : {a.btn_send, a.btn_clear, a.btn_stop}) {
        // Each send-row button is at least 24 pixels taller than a plain button's size hint.
        EXPECT_GE(button->height(), QPushButton("X").sizeHint().height() + 24)
            << button->text().toStdString();
    }
}

TEST_F(AppTest, ClosingSavesTheControlsStopsThePlayerAndHidesTheWindow) {
    auto& a = start();
    a.v_wpm->setText("33");
    a.on_message("AA1", "PARIS PARIS PARIS");
    ASSERT_TRUE(wait_for_jobs(1));
    root->close();
    // Closing commits the box text that was never entered, so 33 is saved.
    EXPECT_EQ(saved()["wpm"], 33);
    EXPECT_FALSE(root->isVisible());
    // Closing the player removes its temporary folder.
    EXPECT_FALSE(std::filesystem::exists(a.player->tmp())) << "the player was closed";
}

TEST_F(AppTest, StoredSpeedAndLetterGapAreClampedAtStartAsWhenChanged) {
    // Stored values go through the same limits at start: WPM 99 gives 40, a gap of 0 gives 1.5 and
    // a word factor of 3.6, a gap of 9 gives 4.0, and WPM 1 gives 5.
    auto& a = start(R"({"wpm": 99, "letter_gap": 0})");
    EXPECT_DOUBLE_EQ(a.decoder->wpm(), 40);
    EXPECT_DOUBLE_EQ(a.decoder->letter_factor, 1.5);
    EXPECT_DOUBLE_EQ(a.decoder->word_factor, 1.5 * 2.4);
    app.reset();
    EXPECT_DOUBLE_EQ(start(R"({"wpm": 1, "letter_gap": 9})").decoder->letter_factor, 4.0);
    EXPECT_DOUBLE_EQ(app->decoder->wpm(), 5);
}
