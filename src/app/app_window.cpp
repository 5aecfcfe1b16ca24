// App: construction, the widgets, reading the controls back into the settings, the 20 ms
// event pump and the close path.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/app.h"
#include "app/app_folder.h"
#include "app/bar_canvas.h"
#include "app/constants.h"
#include "app/diag.h"
#include "app/fonts.h"
#include "app/free_spin_box.h"
#include "app/lamp.h"
#include "app/net_pane.h"
#include "app/settings_rules.h"
#include "app/widget_helpers.h"
#include "audio/player.h"
#include "audio/stream_tone.h"
#include "keying/decoder.h"
#include "keying/paddle_keying.h"
#include "radio/cw_mesh_transport.h"

namespace vandrel {

namespace {

// Passes the pointer and an explicit length, so the view need not be null-terminated.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Keeps the array's order; the choice boxes filled from these lists are read back by casting their
// current index straight to an enum.
template <std::size_t N>
QStringList texts(const std::array<std::string_view, N>& values) {
    QStringList list;
    for (auto value : values) {
        list << qs(value);
    }
    return list;
}

// Returns the padding wrapper, not the group box itself, which is why _net_frame has to search for
// its QGroupBox.
QWidget* group(const QString& title, QLayout* content) {
    auto* box = new QGroupBox(title);
    box->setLayout(content);
    return padded(box, 6, 4, 6, 4);
}

// Adds BTN_IPADY pixels above and below the label.
void tall(QPushButton* button) {
    // For example, a size hint of 30 pixels gives a minimum height of 30 + 2 × 12 = 54.
    button->setMinimumHeight(button->sizeHint().height() + 2 * BTN_IPADY);
}

// The width of n characters of the button's font, plus 16 pixels for the button's own edges.
void widen(QPushButton* button, int n) { button->setMinimumWidth(chars(button, n) + 16); }

}  // namespace

App::App(QWidget& root_, std::unique_ptr<cw::Player> player_)
    : root(&root_),
      cfg(load_config()),
      ui_q(std::make_shared<UiQueue>()),
      paddles(std::make_unique<cw::PaddleKeying>(cw::StreamTone::RATE, cw::KeyerMode::iambic_b,
                                                 stored_wpm(cfg))),
      player(std::move(player_)) {
    // Without a stream to keep the keyer's time, it keeps its own.
    if (!player->set_keying(paddles.get())) {
        paddles->run_own_clock();
    }
    // The word gap is a fixed multiple of the letter gap: a letter gap of 3.0 gives a word factor
    // of 3.0 × 2.4 = 7.2.
    const double gap = stored_letter_gap(cfg);
    // Every decoder callback captures this, so decoded text, debug lines, element timings, letters
    // and erasures all land in App methods.
    decoder = std::make_unique<cw::Decoder>(
        stored_wpm(cfg), gap, gap * WORD_RATIO, [this](const std::string& s) { _on_decoded(s); },
        [this](const std::string& msg) { _debug(msg); },
        [this](const std::string& e, double ms, double thresh) { _on_element(e, ms, thresh); },
        [this](const std::string& pattern, const std::string& ch) { _on_letter(pattern, ch); },
        [this] { _on_erase(); });

    // The widgets must exist before the key bindings, the key mode and the sidetone, because those
    // read v_tone, v_vol and the other controls.
    _build();
    _bind_keys();
    _apply_key_mode();
    // The sidetone's table is ready before the first element (the keyer sounds it unasked);
    // every settings change prepares it again.
    player->sidetone_prepare(_num(v_tone, 600, 300, 1200), _num(v_vol, 60, 5, 100) / 100);
    // The timing bar is applied only after _build has set the check box from the stored settings.
    _apply_bar();
    // The window's own events pass through eventFilter, which is how closing and losing activation
    // are caught.
    root->installEventFilter(this);

    // The pump drives all the periodic work every 20 ms.
    _pump = new QTimer(this);
    _pump->setInterval(20);
    connect(_pump, &QTimer::timeout, this, &App::_tick);
    // Called once by hand so the labels are filled before the first timeout.
    _tick();
    _pump->start();

    // Auto-connect happens only when the stored link is not Offline and the address holds more
    // than blanks. The 500 ms delay lets the window appear first.
    if (_link_kind() != LinkKind::Offline && !ent_addr->text().trimmed().isEmpty()) {
        auto_connecting = true;
        QTimer::singleShot(500, this, [this] { _connect(); });
    }
}

App::~App() = default;

// Builds the window top to bottom, then fills every control from the stored settings.
void App::_build() {
    root->setWindowTitle(qs(APP_TITLE) + "   " + qs(VERSION));
    root->resize(900, 720);
    root->setMinimumSize(780, 560);

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* row : {_call_row(), _link_frame(), _rx_frame(), _tx_frame()}) {
        column->addWidget(row);
    }
    // Only the Net pane has a stretch factor, so any extra height goes to it.
    column->addWidget(_net_frame(), 1);
    for (QWidget* row : {_hint_row(), _key_row(), _bar_row(), _send_row()}) {
        column->addWidget(row);
    }

    // The choice boxes are set by index from the enum values, which matches how _link_kind and the
    // other readers cast them back.
    const ControlValues shown = shown_values(cfg);
    v_call->setText(qs(shown.callsign));
    v_link->setCurrentIndex(static_cast<int>(shown.link));
    ent_addr->setText(qs(shown.link_addr));
    ent_chan->setText(qs(shown.channel));
    v_wpm->setText(qs(shown.wpm));
    v_fwpm->setText(qs(shown.fwpm));
    v_tone->setText(qs(shown.tone));
    v_vol->setText(qs(shown.volume));
    v_gap->setText(qs(shown.letter_gap));
    v_rx->setCurrentIndex(static_cast<int>(shown.rx_mode));
    v_key->setCurrentIndex(static_cast<int>(shown.key_input));
    v_keyer->setCurrentIndex(static_cast<int>(shown.keyer));
    v_swap->setChecked(shown.paddles_swapped);
    v_debug->setChecked(shown.debug);
    v_bar->setChecked(shown.timing_bar);
    // Runs only after every control holds its stored value.
    _link_changed(false);
    // Typing always goes into the message box: buttons and check boxes never take the
    // focus (nor pass it on when they disable themselves), and the Net pane gives it back.
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        button->setFocusPolicy(Qt::NoFocus);
    }
    // The pane never takes focus; clicks on its viewport send the focus to the message box instead
    // (see eventFilter).
    txt->setFocusPolicy(Qt::NoFocus);
    txt->viewport()->installEventFilter(this);
    ent->setFocus();
}

// The call sign field is filtered so that leaving it saves the settings (FocusOut in eventFilter).
// The radio-name button starts disabled.
QWidget* App::_call_row() {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Call sign:"));
    v_call = new QLineEdit;
    v_call->setFixedWidth(chars(v_call, 12) + 8);
    v_call->installEventFilter(this);
    row->addWidget(padded(v_call, 4, 0, 6, 0));
    btn_name = new QPushButton("SET RADIO NAME");
    btn_name->setEnabled(false);
    connect(btn_name, &QPushButton::clicked, this, [this] { _set_radio_name(); });
    row->addWidget(btn_name);
    row->addSpacing(16);
    row->addStretch(1);
    return framed(row, 6, 4, 6, 4);
}

QWidget* App::_link_frame() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(label("Link:", 8, 3, 4, 4));
    v_link = new QComboBox;
    v_link->addItems(texts(LINK_TEXTS));
    v_link->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    v_link->setIconSize({0, 0});  // the choices have no icons: width for text only
    v_link->setMinimumContentsLength(18);
    v_link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    v_link->setFocusPolicy(Qt::TabFocus);  // as the other choice boxes
    // QComboBox::activated fires only on a user's choice, so the setCurrentIndex calls in _build
    // do not reach _link_changed.
    connect(v_link, &QComboBox::activated, this, [this] { _link_changed(); });
    row->addWidget(v_link);
    row->addWidget(label("IP / COM:", 12, 3));
    ent_addr = new QLineEdit;
    ent_addr->setFixedWidth(chars(ent_addr, 18) + 8);
    row->addWidget(ent_addr);
    row->addWidget(label("Channel:", 12, 3));
    ent_chan = new QLineEdit;
    ent_chan->setFixedWidth(chars(ent_chan, 14) + 8);
    row->addWidget(ent_chan);
    btn_conn = new QPushButton("CONNECT");
    widen(btn_conn, 12);
    connect(btn_conn, &QPushButton::clicked, this, [this] { _connect_toggle(); });
    row->addWidget(padded(btn_conn, 12, 0, 6, 0));
    row->addStretch(1);
    // The status has a line of its own, two text lines high whatever it says, so the rows
    // below never move; the full text is also its tool tip.
    lbl_link = label("", 8, 8, 2, 2);
    lbl_link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_link->setAutoFillBackground(true);
    lbl_link->setWordWrap(true);
    // Two line spacings plus 4 pixels of margin, fixed, so wrapped status text never changes the
    // row's height.
    lbl_link->setFixedHeight(2 * lbl_link->fontMetrics().lineSpacing() + 4);
    // The label's original window colour, captured before anything changes it.
    lbl_link_bg = lbl_link->palette().color(QPalette::Window);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addLayout(row);
    column->addWidget(lbl_link);
    return group("Link", column);
}

// Puts a right-aligned label at (0, column) and the box at (0, column + 1). Every pair therefore
// takes two grid columns.
FreeSpinBox* App::spin(QGridLayout* grid, int column, const QString& text, double low, double high,
                       double step) {
    grid->addWidget(label(text, 10, 3, 4, 4), 0, column, Qt::AlignRight);
    auto* box = new FreeSpinBox(low, high, step);
    // Typing a number takes a click into the text; the arrows and the wheel leave typing in
    // the message box (see eventFilter).
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
    // Arrow and wheel steps arrive through stepped; typed text is committed on editingFinished.
    // Both save the settings.
    connect(box, &FreeSpinBox::stepped, this, [this] { _settings_changed(); });
    connect(box, &QAbstractSpinBox::editingFinished, this, [this] { _settings_changed(); });
    grid->addWidget(box, 0, column + 1, Qt::AlignLeft);
    return box;
}

// Like spin, but with a row argument, so a second line of controls can reuse the same columns.
QComboBox* App::combo(QGridLayout* grid, int column, const QString& text, const QStringList& values,
                      int width, int row) {
    grid->addWidget(label(text, 10, 3, 4, 4), row, column, Qt::AlignRight);
    auto* box = new QComboBox;
    box->addItems(values);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setIconSize({0, 0});
    box->setMinimumContentsLength(width);
    // Chosen with the mouse, a choice box never keeps the focus, so typed text can neither
    // change the choice nor get lost in it; Tab still reaches it.
    box->setFocusPolicy(Qt::TabFocus);
    // As with the link choice, only user choices trigger a save, not setCurrentIndex.
    connect(box, &QComboBox::activated, this, [this] { _settings_changed(); });
    grid->addWidget(box, row, column + 1, Qt::AlignLeft);
    return box;
}

// Five label and control pairs fill columns 0 to 9. Column 10 absorbs the spare width, so the
// controls stay packed to the left.
QWidget* App::_rx_frame() {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    v_wpm = spin(grid, 0, "WPM:", 5, 40);
    v_fwpm = spin(grid, 2, "Farnsworth WPM:", 3, 40);
    v_tone = spin(grid, 4, "Tone Hz:", 300, 1200, 10);
    v_vol = spin(grid, 6, "Volume:", 5, 100, 5);
    v_rx = combo(grid, 8, "Receive:", texts(RX_MODE_TEXTS), 19);
    grid->setColumnStretch(10, 1);
    return group("RX Settings", grid);
}

QWidget* App::_tx_frame() {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    v_key = combo(grid, 0, "Key:", texts(KEY_INPUT_TEXTS), 15);
    // A step of 0.1 gives the box one decimal, so values show like "2.6".
    v_gap = spin(grid, 2, "Tx Ltr Gap (x dit):", 1.5, 4.0, 0.1);
    v_bar = new QCheckBox("Timing bar");
    v_debug = new QCheckBox("Debug prints");
    connect(v_bar, &QCheckBox::clicked, this, [this] { _settings_changed(); });
    connect(v_debug, &QCheckBox::clicked, this, [this] { _settings_changed(); });
    grid->addWidget(padded(v_bar, 14, 0, 3, 0), 0, 4, Qt::AlignLeft);
    grid->addWidget(padded(v_debug, 10, 0, 3, 0), 0, 5, Qt::AlignLeft);
    // The keyer on a line of its own under the key: the first line has no room left at the
    // window's narrowest.
    v_keyer = combo(grid, 0, "Keyer:", texts(KEYER_TEXTS), 15, 1);
    v_swap = new QCheckBox("Swap paddles");
    connect(v_swap, &QCheckBox::clicked, this, [this] { _settings_changed(); });
    // On row 1 the swap check box spans columns 2 and 3, under the letter-gap label and box.
    grid->addWidget(padded(v_swap, 10, 0, 3, 0), 1, 2, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(6, 1);
    return group("TX Settings", grid);
}

// Each text format is registered with the pane under a tag name. The pane reports resends, single
// clicks and double clicks by number, which are routed to _resend, _reveal and _replay.
QWidget* App::_net_frame() {
    txt = new NetPane;
    txt->setFont(mono_font(11));
    QTextCharFormat meta;
    meta.setForeground(QColor("#888888"));
    QTextCharFormat call;
    call.setFont(mono_font(11, true), QTextCharFormat::FontPropertiesAll);
    QTextCharFormat sent;
    sent.setForeground(QColor("#2a7a3a"));
    QTextCharFormat hidden;  // the placeholder of a message not yet revealed
    hidden.setForeground(QColor("#555555"));
    hidden.setBackground(QColor("#e4e4e4"));
    txt->tag_configure("meta", meta);
    txt->tag_configure("call", call);
    txt->tag_configure("sent", sent);
    txt->tag_configure("hidden", hidden);
    QTextCharFormat notsent;
    notsent.setForeground(QColor("#c03030"));
    notsent.setFontWeight(QFont::Bold);
    txt->tag_configure("notsent", notsent);
    QTextCharFormat unconfirmed;
    unconfirmed.setForeground(QColor("#b06000"));
    unconfirmed.setFontWeight(QFont::Bold);
    txt->tag_configure("unconfirmed", unconfirmed);
    txt->on_resend = [this](int piece) { _resend(piece); };
    txt->on_click = [this](int n) { _reveal(static_cast<std::size_t>(n)); };
    txt->on_double_click = [this](int n) { _replay(static_cast<std::size_t>(n)); };

    QTextCharFormat playing;  // under what is shown, the placeholder's look included
    playing.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    playing.setUnderlineColor(QColor("#e08a00"));
    playing.setFontWeight(QFont::Bold);
    txt->tag_configure("playing", playing);

    auto* layout = new QVBoxLayout;
    layout->addWidget(txt);
    QWidget* frame = group("Net", layout);
    // group returned the padding wrapper, so the group box is found as its child; this frame holds
    // only one.
    net_box = frame->findChild<QGroupBox*>();
    return frame;
}

QWidget* App::_hint_row() {
    auto* hint =
        label("Click a hidden message to reveal it.   Double-click any message to replay it.", 10);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    set_text_colour(hint, QColor("#777777"));
    auto* row = new QHBoxLayout;
    row->addWidget(hint, 1);
    lbl_no_sound = label("", 10);
    lbl_no_sound->setObjectName("no_sound");
    set_text_colour(lbl_no_sound, QColor("#c03030"));
    row->addWidget(lbl_no_sound);
    // Called once here so the label is right before the pump's first pass.
    _show_no_sound();
    return framed(row, 6, 4, 6, 4);
}

// The player can lose its sound output and get it back at any time; each pump pass shows
// how it is now.
void App::_show_no_sound() {
    // An empty reason means sound is working, which hides the label.
    const std::string why = player->no_sound();
    const QString text = why.empty() ? QString() : "NO SOUND: " + qs(why) + " (see vandrel.log)";
    // Setting the text only when it differs avoids redundant updates on a label refreshed every 20
    // ms.
    if (lbl_no_sound->text() != text) {
        lbl_no_sound->setText(text);
    }
    lbl_no_sound->setVisible(!why.empty());
}

// The keypad takes strong focus and is filtered, so gaining and losing focus reach _pad_focus. The
// pad's box and the sidetone label both start hidden.
QWidget* App::_key_row() {
    auto* row = new QHBoxLayout;
    lamp = new Lamp;
    row->addWidget(lamp);
    lbl_pattern = label("", 6, 6);
    lbl_pattern->setFont(mono_font(13, true));
    lbl_pattern->setFixedWidth(chars(lbl_pattern, 10) + 12);
    row->addWidget(lbl_pattern);
    lbl_speed = new QLabel;
    lbl_speed->setFixedWidth(chars(lbl_speed, 22));
    row->addWidget(lbl_speed);
    lbl_vail = label(qs(VAIL_HINT), 10, 10);
    set_text_colour(lbl_vail, QColor("#777777"));
    row->addWidget(lbl_vail);
    keypad = new QLabel("SPACEBAR KEY PAD - click here, then key");
    keypad->setFrameStyle(QFrame::Box | QFrame::Sunken);
    keypad->setContentsMargins(12, 5, 12, 5);
    set_background(keypad, QColor("#e6e6e6"));
    keypad->setFocusPolicy(Qt::StrongFocus);
    keypad->installEventFilter(this);
    // The pad's outer space lives in its own box, shown and hidden with it.
    QWidget* pad_box = padded(keypad, 10, 0, 10, 0);
    pad_box->hide();
    row->addWidget(pad_box);
    // The sidetone backend's name is read once, at build time.
    lbl_side = label("Sidetone: " + QString::fromStdString(player->sidetone_backend()), 6);
    set_text_colour(lbl_side, QColor("#777777"));
    lbl_side->hide();
    row->addWidget(lbl_side);
    row->addStretch(1);
    return framed(row, 6, 4, 6, 4);
}

// The bar is filtered so that a resize redraws it. bar_frame keeps the padded wrapper.
QWidget* App::_bar_row() {
    bar = new BarCanvas;
    bar->setObjectName("bar");
    bar->setFixedHeight(96);
    bar->setStyleSheet("QFrame#bar { background: #fafafa; border: 1px solid #cccccc; }");
    bar->installEventFilter(this);
    bar_frame = padded(bar, 6, 0, 6, 0);
    return bar_frame;
}

QWidget* App::_send_row() {
    auto* row = new QHBoxLayout;
    ent = new QLineEdit;
    ent->setFont(mono_font(12));
    // Return in the field and the SEND button both end in _send.
    connect(ent, &QLineEdit::returnPressed, this, [this] { _send(); });
    row->addWidget(ent, 1);
    btn_send = new QPushButton("SEND");
    connect(btn_send, &QPushButton::clicked, this, [this] { _send(); });
    btn_clear = new QPushButton("CLEAR");
    widen(btn_clear, 8);
    connect(btn_clear, &QPushButton::clicked, this, [this] { _clear_send(); });
    btn_stop = new QPushButton("STOP AUDIO");
    connect(btn_stop, &QPushButton::clicked, this, [this] { _stop_audio(); });
    for (QPushButton* button : {btn_send, btn_clear, btn_stop}) {
        tall(button);
    }
    row->addWidget(padded(btn_send, 6, 0, 2, 0));
    row->addWidget(padded(btn_clear, 2, 0, 2, 0));
    row->addWidget(padded(btn_stop, 2, 0, 2, 0));
    return framed(row, 6, 4, 6, 8);
}

// Reads the box's text through the free _num with the same default and limits.
double App::_num(const FreeSpinBox* variable, double def, double low, double high) {
    return vandrel::_num(variable->text().toStdString(), def, low, high);
}

// Reads every control, writes them into cfg through apply_controls, then pushes the results to the
// link, the bar, the decoder, the keyer mode and the sidetone, and saves.
void App::_settings_changed() {
    // The old WPM must be read before apply_controls overwrites cfg; 15 is used when none is
    // stored.
    const double old_wpm = stored_number(cfg, "wpm", 15);
    ControlValues controls;
    controls.callsign = v_call->text().toStdString();
    controls.wpm = v_wpm->text().toStdString();
    controls.fwpm = v_fwpm->text().toStdString();
    controls.tone = v_tone->text().toStdString();
    controls.volume = v_vol->text().toStdString();
    controls.letter_gap = v_gap->text().toStdString();
    controls.rx_mode = _rx_mode();
    controls.key_input = _key_input();
    controls.keyer = _keyer();
    controls.paddles_swapped = v_swap->isChecked();
    controls.link = _link_kind();
    controls.link_addr = ent_addr->text().toStdString();
    controls.channel = ent_chan->text().toStdString();
    controls.debug = v_debug->isChecked();
    controls.timing_bar = v_bar->isChecked();
    // From here on, values come from cfg rather than the widgets, so whatever apply_controls made
    // of the text is what takes effect.
    apply_controls(cfg, controls);

    // link is null while there is no connection.
    if (link) {
        link->raw_debug = cfg["debug"].get<bool>();
    }
    _apply_bar();
    const double gap = cfg["letter_gap"].get<double>();
    decoder->letter_factor = gap;
    decoder->word_factor = gap * WORD_RATIO;
    // A new WPM is the operator's way to tell the decoder their speed outright.
    if (cfg["wpm"].get<double>() != old_wpm) {
        decoder->set_wpm(cfg["wpm"].get<double>());
    }
    _apply_key_mode();
    // Volume is a percentage: 60 becomes 0.6.
    player->sidetone_prepare(cfg["tone"].get<int>(), cfg["volume"].get<int>() / 100.0);
    // Every change, however small, is written out at once.
    save_config(cfg);
}

void App::_debug(const std::string& msg) {
    // The check box is read at each call, so toggling it takes effect immediately.
    if (v_debug->isChecked()) {
        diag("[DECODE] " + msg);
    }
}

// These readers rely on the text arrays listing the choices in enum order.
LinkKind App::_link_kind() const { return static_cast<LinkKind>(v_link->currentIndex()); }
RxMode App::_rx_mode() const { return static_cast<RxMode>(v_rx->currentIndex()); }
KeyInput App::_key_input() const { return static_cast<KeyInput>(v_key->currentIndex()); }
KeyerChoice App::_keyer() const { return static_cast<KeyerChoice>(v_keyer->currentIndex()); }

// One pump pass. It drains queued UI events, collects keyer elements, settles the space key,
// advances the decoder's timing, refreshes the sound status and updates the pattern, speed and
// bar.
void App::_tick() {
    // take yields an event until the queue is empty, so one pass handles everything queued since
    // the last one.
    while (auto event = ui_q->take()) {
        _handle(*event);
    }
    _take_keyer_elements();
    _settle_space_up(_now());
    decoder->tick(_now());
    _show_no_sound();

    // The key counts as down for either a held straight key or a keyer element in progress.
    const bool down = key_is_down || _keyer_down_at;
    const QString pattern =
        QString::fromStdString(decoder->elems) + (down ? QStringLiteral("\u25AE") : "");
    if (lbl_pattern->text() != pattern) {
        lbl_pattern->setText(pattern);
    }
    // The speed is shown only once the decoder has seen a key-up. lrint rounds the estimate, so
    // 17.6 becomes 18.
    if (decoder->last_up) {
        const QString speed = QString("Your speed ~%1 WPM").arg(std::lrint(decoder->wpm()));
        if (lbl_speed->text() != speed) {
            lbl_speed->setText(speed);
        }
    }
    // The bar is redrawn every pass only while bar_down_at is set and the bar is enabled.
    if (bar_down_at && v_bar->isChecked()) {
        _draw_bar();
    }
}

// A visitor with one overload per event kind; std::visit rejects at compile time any alternative
// the visitor cannot take.
void App::_handle(UiEvent& event) {
    struct Handler {
        App& app;
        void operator()(ui::Reveal& e) const { app._reveal(e.n); }
        // A queued call is run here, inside the pump.
        void operator()(ui::Call& e) const { e.run(); }
        void operator()(ui::Rx& e) const { app.on_message(e.sender, e.text); }
        void operator()(ui::Connected& e) const { app._on_connected(e.transport); }
        void operator()(ui::ConnError& e) const { app._on_conn_error(e.error); }
        void operator()(ui::Health& e) const { app._on_health(e.transport, e.answered); }
        void operator()(ui::Lost& e) const { app._on_lost(e.reason); }
        void operator()(ui::Renamed& e) const { app._on_renamed(e.transport, e.ok, e.message); }
    };
    try {
        std::visit(Handler{*this}, event);
    } catch (const std::exception& error) {
        // A failing handler costs only its own entry; the pump goes on.
        diag("[UI] " + std::string(kind_of(event)) + " event failed: " + error.what());
    }
}

// Returning false everywhere except Close lets each watched widget still handle its own events.
// After _closed, every event is passed straight through.
bool App::eventFilter(QObject* watched, QEvent* event) {
    if (_closed) {
        return false;
    }
    if (watched == root && event->type() == QEvent::Close) {
        // The close is refused and handled by _close instead, which saves, stops and then quits
        // the application.
        event->ignore();
        _close();
        return true;
    }
    if (watched == root && event->type() == QEvent::WindowDeactivate) {
        // Releasing the key when the window loses activation keeps a held key from staying down.
        _release_key();
    } else if (watched == v_call && event->type() == QEvent::FocusOut) {
        _settings_changed();
    } else if (watched == keypad &&
               (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _pad_focus(event->type() == QEvent::FocusIn);
    } else if (watched == bar && event->type() == QEvent::Resize) {
        _draw_bar();
    } else if (txt && watched == txt->viewport() && event->type() == QEvent::MouseButtonPress) {
        // Clicks in the Net pane put the typing focus back in the message box.
        ent->setFocus(Qt::MouseFocusReason);
    } else if (event->type() == QEvent::MouseButtonRelease && qobject_cast<FreeSpinBox*>(watched)) {
        // A release on the spin box itself is one on its arrows: the text is its child's.
        ent->setFocus(Qt::MouseFocusReason);
    }
    return false;
}

// Settings are saved first, while the widgets still exist. _closed is set before teardown, so
// eventFilter ignores events from then on, and a repeated call does nothing.
void App::_close() {
    if (_closed) {
        return;
    }
    _settings_changed();
    _closed = true;
    _pump->stop();
    if (link) {
        try {
            // Any exception from the radio is swallowed so that the player is still closed and the
            // application still quits.
            link->stop();
        } catch (const std::exception&) {
            // The window closes whatever the radio does.
        }
    }
    player->close();
    root->hide();
    QCoreApplication::quit();
}

// Shows a warning only when app_folder reports a fallback, parented to the window passed in.
void App::_warn_fallback(QWidget& root) {
    const AppFolder& folder = app_folder();
    if (folder.fallback_from) {
        QMessageBox::warning(&root, qs(APP_TITLE),
                             QString::fromStdString(fallback_warning(folder)));
    }
}

}  // namespace vandrel
