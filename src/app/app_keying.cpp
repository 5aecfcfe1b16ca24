// App: key input from the three keying sources (the Vail adapter as the Control keys, the
// spacebar and paddle keys on the key pad, the mouse buttons on the key pad). A straight key
// becomes one key-down and one key-up per element for the decoder, the lamp, the sidetone and
// the bar; paddles go to the keyer, whose elements come back through the pump.
//
// The Vail adapter types Left Control for a straight key or the dit paddle and Right Control
// for the dah paddle, which Qt reports with the same key code. Only the platform's native
// code tells them apart:
//   X11 and Wayland: the XKB key code in nativeScanCode, 37 left and 105 right
//                    (keysyms 0xffe3 Control_L and 0xffe4 Control_R in nativeVirtualKey);
//   Windows:         the scan code 0x1D in nativeScanCode, with the extended-key flag 0x100
//                    set on the right key (VK_LCONTROL 0xA2 / VK_RCONTROL 0xA3 in the
//                    virtual key where the low-level hook reports them);
//   macOS:           the virtual key code in nativeVirtualKey, kVK_Control 0x3B left and
//                    kVK_RightControl 0x3E right (Qt reports the Control key as Key_Meta).
#include <QApplication>
#include <QCheckBox>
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
#include "app/settings_rules.h"
#include "app/widget_helpers.h"
#include "audio/player.h"
#include "keying/decoder.h"
#include "keying/paddle_keying.h"

namespace vandrel {

namespace {

const QColor LAMP_ON("#30c030");
const QColor LAMP_OFF("#555555");
const QColor PAD_GREY("#e6e6e6");
const QColor PAD_FOCUSED("#cfe8cf");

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

// The paddle keys of the key pad: [ or . the dit, ] or / the dah.
std::optional<cw::Paddle> pad_paddle(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_BracketLeft:
        case Qt::Key_Period:
            return cw::Paddle::dit;
        case Qt::Key_BracketRight:
        case Qt::Key_Slash:
            return cw::Paddle::dah;
        default:
            return std::nullopt;
    }
}

cw::KeyerMode keyer_mode(KeyerChoice choice) {
    switch (choice) {
        case KeyerChoice::IambicA:
            return cw::KeyerMode::iambic_a;
        case KeyerChoice::Ultimatic:
            return cw::KeyerMode::ultimatic;
        case KeyerChoice::SingleLever:
            return cw::KeyerMode::single_lever;
        case KeyerChoice::Bug:
            return cw::KeyerMode::bug;
        default:
            return cw::KeyerMode::iambic_b;
    }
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
        const std::optional<cw::Paddle> paddle = pad_paddle(*key);
        if (watched == keypad && paddle && _paddle_mode() && _key_input() == KeyInput::Spacebar) {
            if (!key->isAutoRepeat()) {
                _paddle(*paddle, press);
            }
            return true;
        }
        const bool left = is_left_control(*key);
        if (left || is_right_control(*key)) {
            if (!key->isAutoRepeat()) {
                _ctrl(left ? cw::Paddle::dit : cw::Paddle::dah, press);
            }
        } else if (press) {
            _other_key();
        }
        return false;
    }
    if (watched == keypad) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            _mouse_down(static_cast<const QMouseEvent*>(event)->button());
        } else if (type == QEvent::MouseButtonRelease) {
            _mouse_up(static_cast<const QMouseEvent*>(event)->button());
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

bool App::_paddle_mode() const { return _keyer() != KeyerChoice::Straight; }

bool App::_key_down() {
    if (key_is_down) {
        return false;
    }
    key_is_down = true;
    spoiled = false;
    const double t = _now();
    decoder->key_down(t);
    _show_key_down(t);
    return true;
}

void App::_key_up() { _key_up(_now()); }

void App::_key_up(double t) {
    if (!key_is_down) {
        return;
    }
    key_is_down = false;
    if (spoiled) {
        decoder->cancel(t);
    } else {
        decoder->key_up(t);
    }
    _show_key_up();
}

void App::_show_key_down(double t) {
    if (!bar_letter.empty()) {
        bar_elems.clear();
        bar_letter.clear();
    }
    bar_down_at = t;
    lamp->set_fill(LAMP_ON);
}

void App::_show_key_up() {
    bar_down_at.reset();
    lamp->set_fill(LAMP_OFF);
}

void App::_ctrl(cw::Paddle side, bool press) {
    if (!_vail_mode()) {
        return;
    }
    if (_paddle_mode()) {
        _paddle(side, press);
        return;
    }
    // A straight key on either Control key, or on both (a sideswiper, or an adapter whose
    // own keyer types dahs on the right key): down while any is held.
    const unsigned bit = side == cw::Paddle::dit ? 1u : 2u;
    const unsigned before = ctrl_held;
    ctrl_held = press ? before | bit : before & ~bit;
    if (before == 0 && ctrl_held != 0) {
        _key_down();
    } else if (before != 0 && ctrl_held == 0) {
        _key_up();
    }
}

void App::_paddle(cw::Paddle paddle, bool closed) {
    if (v_swap->isChecked()) {
        paddle = paddle == cw::Paddle::dit ? cw::Paddle::dah : cw::Paddle::dit;
    }
    paddles->lever(paddle, closed);
}

void App::_take_keyer_elements() {
    for (const cw::PaddleKeying::Edge& edge : paddles->take_edges()) {
        if (edge.down) {
            decoder->key_down(edge.t);
            _keyer_down_at = edge.t;
            _show_key_down(edge.t);
        } else if (_keyer_down_at) {
            decoder->keyed(edge.element, *_keyer_down_at, edge.t);
            _keyer_down_at.reset();
            _show_key_up();
        }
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

void App::_mouse_down(Qt::MouseButton button) {
    if (_key_input() != KeyInput::Mouse) {
        if (button == Qt::LeftButton) {
            keypad->setFocus(Qt::MouseFocusReason);
        }
    } else if (_paddle_mode()) {
        if (button == Qt::LeftButton || button == Qt::RightButton) {
            _paddle(button == Qt::LeftButton ? cw::Paddle::dit : cw::Paddle::dah, true);
        }
    } else if (button == Qt::LeftButton) {
        _side_down();
    }
}

void App::_mouse_up(Qt::MouseButton button) {
    if (_key_input() != KeyInput::Mouse) {
        return;
    }
    if (_paddle_mode()) {
        if (button == Qt::LeftButton || button == Qt::RightButton) {
            _paddle(button == Qt::LeftButton ? cw::Paddle::dit : cw::Paddle::dah, false);
        }
    } else if (button == Qt::LeftButton) {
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
    paddles->release_all();
    ctrl_held = 0;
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
    const bool paddle_mode = _paddle_mode();
    if (paddle_mode) {
        const double wpm = stored_wpm(cfg);
        paddles->set_mode(keyer_mode(_keyer()));
        paddles->set_wpm(wpm);
        // Letter and word gaps are judged at the keyer's speed.
        if (!_paddles_applied) {
            decoder->set_wpm(wpm);
        }
    }
    if (paddle_mode != _paddles_applied || v_swap->isChecked() != _swap_applied) {
        paddles->release_all();  // a lever held across the change would never be let go
    }
    _paddles_applied = paddle_mode;
    _swap_applied = v_swap->isChecked();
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
        keypad->setText(paddle_mode ? "MOUSE KEY PAD - hold left button: dit, right button: dah"
                                    : "MOUSE KEY PAD - hold the left button here to key");
        set_background(keypad, PAD_GREY);
    } else {
        keypad->setText(paddle_mode
                            ? "KEY PAD - click here; space: straight, [ or . dit, ] or / dah"
                            : "SPACEBAR KEY PAD - click here, then key");
    }
}

}  // namespace vandrel
