// App: the decoder's feedback. Decoded letters and word spaces go into the message box, the
// erase signal drops its last word, and every element and ended letter is drawn on the
// timing bar.
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>

#include "app/app.h"
#include "app/bar_canvas.h"
#include "keying/decoder.h"

namespace vandrel {

void App::_on_decoded(const std::string& s) {
    QString text = ent->text();
    if (s == " ") {
        if (text.isEmpty() || text.endsWith(' ')) {
            return;
        }
        text += ' ';
    } else if (s.starts_with('[')) {
        // A pattern that is no letter: shown on the timing bar, kept out of what is sent.
        return;
    } else {
        text += QString::fromStdString(s);
    }
    ent->setText(text);
    ent->end(false);
}

void App::_on_erase() {
    QString text = ent->text();
    while (!text.isEmpty() && text.back().isSpace()) {
        text.chop(1);
    }
    ent->setText(text.left(text.lastIndexOf(' ') + 1));
    ent->end(false);
}

void App::_on_element(const std::string& e, double ms, double thresh) {
    bar_elems.push_back({e, ms, thresh});
    _draw_bar();
}

void App::_on_letter(const std::string&, const std::string& ch) {
    bar_letter = ch;
    _draw_bar();
}

void App::_apply_bar() {
    if (v_bar->isChecked()) {
        if (bar->isHidden()) {
            bar->show();
        }
        _draw_bar();
    } else {
        bar->hide();
    }
}

void App::_draw_bar() {
    if (!v_bar->isChecked()) {
        return;
    }
    BarState state;
    state.width = bar->width();
    state.height = bar->height();
    state.dit_ms = decoder->dit * 1000;
    state.thresh_ms = decoder->threshold() * 1000;
    state.rows = bar_elems;
    if (bar_down_at) {
        state.live_ms = (_now() - *bar_down_at) * 1000;
    }
    state.letter = bar_letter;
    bar->show_drawing(bar_drawing(state));
}

}  // namespace vandrel
