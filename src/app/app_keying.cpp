// App: key input from the three keying sources (the Vail adapter as the Left Control key,
// the spacebar on the key pad, the left mouse button on the key pad), turned into one
// key-down and one key-up per element for the decoder, the lamp, the sidetone and the bar.
//
// The Vail adapter types the Left Control key, so the left key must be told from the right
// one, which Qt reports with the same key code. Only the platform's native code tells them
// apart:
//   X11 and Wayland: the XKB key code in nativeScanCode, 37 left and 105 right
//                    (keysyms 0xffe3 Control_L and 0xffe4 Control_R in nativeVirtualKey);
//   Windows:         the scan code 0x1D in nativeScanCode, with the extended-key flag 0x100
//                    set on the right key (VK_LCONTROL 0xA2 / VK_RCONTROL 0xA3 in the
//                    virtual key where the low-level hook reports them);
//   macOS:           the virtual key code in nativeVirtualKey, kVK_Control 0x3B left and
//                    kVK_RightControl 0x3E right (Qt reports the Control key as Key_Meta).
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <chrono>

#include "app/app.h"
#include "app/bar_canvas.h"
#include "app/constants.h"
#include "app/free_spin_box.h"
#include "app/lamp.h"
#include "app/widget_helpers.h"
#include "audio/player.h"
#include "keying/decoder.h"

namespace vandrel {

namespace {

const QColor LAMP_ON("#30c030");
const QColor LAMP_OFF("#555555");
const QColor PAD_GREY("#e6e6e6");
const QColor PAD_FOCUSED("#cfe8cf");
const QColor HINT_GREY("#777777");
const QColor HINT_RED("#c03030");

bool is_left_control(const QKeyEvent& key) {
#if defined(Q_OS_MACOS)
    return key.nativeVirtualKey() == 0x3B;
#elif defined(Q_OS_WIN)
    return key.nativeScanCode() == 0x1D || key.nativeVirtualKey() == 0xA2;
#else
    return key.nativeScanCode() == 37 || key.nativeVirtualKey() == 0xffe3;
#endif
}

bool is_right_control(const QKeyEvent& key) {
#if defined(Q_OS_MACOS)
    return key.nativeVirtualKey() == 0x3E;
#elif defined(Q_OS_WIN)
    return key.nativeScanCode() == 0x11D || key.nativeVirtualKey() == 0xA3;
#else
    return key.nativeScanCode() == 105 || key.nativeVirtualKey() == 0xffe4;
#endif
}

bool is_left_button_press(const QEvent* event) {
    return (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) &&
           static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

}  // namespace

// Sees every event of the application before its receiver does. A key event that its
// receiver ignores travels on to the parent widgets and passes here again; the handlers
// take that in their stride (a second press of a held key does nothing, as does a second
// release).
class KeyRouter : public QObject {
public:
    explicit KeyRouter(App& app) : QObject(&app), _app(app) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return _app._route(watched, event);
    }

private:
    App& _app;
};

void App::_bind_keys() { qApp->installEventFilter(new KeyRouter(*this)); }

bool App::_route(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool press = type == QEvent::KeyPress;
        if (watched == keypad && key->key() == Qt::Key_Space) {
            if (!key->isAutoRepeat()) {
                press ? _space_down(key->timestamp()) : _space_up(key->timestamp());
            }
            return true;
        }
        if (is_left_control(*key)) {
            if (!key->isAutoRepeat()) {
                press ? _ctrl_down() : _ctrl_up();
            }
        } else if (press) {
            if (is_right_control(*key) && !key->isAutoRepeat()) {
                _right_ctrl_down();
            }
            _other_key();
        }
        return false;
    }
    if (watched == keypad) {
        if (is_left_button_press(event)) {
            _mouse_down();
        } else if (type == QEvent::MouseButtonRelease &&
                   static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton) {
            _mouse_up();
        }
    }
    return false;
}

double App::_now() const {
    return clock
               ? clock()
               : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                     .count();
}

bool App::_vail_mode() const { return _key_input() == KeyInput::Vail; }

bool App::_key_down() {
    if (key_is_down) {
        return false;
    }
    key_is_down = true;
    spoiled = false;
    const double t = _now();
    decoder->key_down(t);
    if (!bar_letter.empty()) {
        bar_elems.clear();
        bar_letter.clear();
    }
    bar_down_at = t;
    lamp->set_fill(LAMP_ON);
    return true;
}

void App::_key_up() { _key_up(_now()); }

void App::_key_up(double t) {
    if (!key_is_down) {
        return;
    }
    key_is_down = false;
    bar_down_at.reset();
    if (spoiled) {
        decoder->cancel(t);
    } else {
        decoder->key_up(t);
    }
    lamp->set_fill(LAMP_OFF);
}

void App::_ctrl_down() {
    if (_vail_mode()) {
        _key_down();
        if (_right_ctrl_hinted) {
            lbl_vail->setText(QString::fromUtf8(VAIL_HINT.data(), VAIL_HINT.size()));
            set_text_colour(lbl_vail, HINT_GREY);
        }
    }
}

void App::_right_ctrl_down() {
    if (_vail_mode() && !_right_ctrl_hinted) {
        _right_ctrl_hinted = true;
        lbl_vail->setText(QString::fromUtf8(RIGHT_CTRL_HINT.data(), RIGHT_CTRL_HINT.size()));
        set_text_colour(lbl_vail, HINT_RED);
    }
}

void App::_ctrl_up() {
    if (_vail_mode()) {
        _key_up();
    }
}

void App::_other_key() {
    if (key_is_down && _vail_mode()) {
        spoiled = true;
    }
}

void App::_side_down() {
    if (_key_down()) {
        _sidetone_on();
    }
}

void App::_sidetone_on() {
    player->sidetone_on(_num(v_tone, 600, 300, 1200), _num(v_vol, 60, 5, 100) / 100);
}

void App::_side_up() {
    player->sidetone_off();
    _key_up();
}

void App::_space_down(unsigned long stamp) {
    const bool spacebar = _key_input() == KeyInput::Spacebar;
    if (_space_repeat.repeats(stamp)) {
        // An auto-repeat the toolkit did not mark: the element goes on.
        if (spacebar && key_is_down) {
            _sidetone_on();
        }
        return;
    }
    _settle_space_up();
    if (spacebar) {
        _side_down();
    }
}

void App::_space_up(unsigned long stamp) {
    if (_key_input() == KeyInput::Spacebar) {
        player->sidetone_off();
    }
    _space_repeat.release(stamp, _now());
    _settle_space_up(_now());
}

void App::_settle_space_up(std::optional<double> now) {
    const std::optional<double> at = _space_repeat.settle(now);
    if (at && _key_input() == KeyInput::Spacebar) {
        _key_up(*at);
    }
}

void App::_mouse_down() {
    if (_key_input() == KeyInput::Mouse) {
        _side_down();
    } else {
        keypad->setFocus(Qt::MouseFocusReason);
    }
}

void App::_mouse_up() {
    if (_key_input() == KeyInput::Mouse) {
        _side_up();
    }
}

void App::_pad_focus(bool focused) {
    if (_key_input() == KeyInput::Spacebar) {
        set_background(keypad, focused ? PAD_FOCUSED : PAD_GREY);
    }
    if (!focused && !_vail_mode()) {
        _release_key();
    }
}

void App::_release_key() {
    _settle_space_up();
    if (!key_is_down) {
        return;
    }
    // The release would reach another widget or window: the element is spoiled.
    spoiled = true;
    player->sidetone_off();
    _key_up();
}

void App::_apply_key_mode() {
    // Only what changes is shown or hidden: hiding the pad would take its focus and so
    // release a key held across a switch between the pad's two sources.
    const bool vail = _vail_mode();
    lbl_vail->setVisible(vail);
    keypad->parentWidget()->setVisible(!vail);
    lbl_side->setVisible(!vail);
    if (vail) {
        return;
    }
    if (_key_input() == KeyInput::Mouse) {
        keypad->setText("MOUSE KEY PAD - hold the left button here to key");
        set_background(keypad, PAD_GREY);
    } else {
        keypad->setText("SPACEBAR KEY PAD - click here, then key");
    }
}

}  // namespace vandrel
