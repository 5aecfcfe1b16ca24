/*
 * Keeps the pane's text as runs whose character formats carry their tag list, so later edits find
 * text by tag rather than by position. format_for builds each run's format from its tags, merging
 * looks registered by tag_configure; the tag editors walk the document's fragments. Mouse handlers
 * map a viewport point to a character and its tags, calling on_resend for "resend<n>" runs and
 * on_click or on_double_click for "body<n>" runs.
 */
#include "app/net_pane.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace vandrel {

namespace {

// The tag list is stored under a user property so that it travels with the character format of
// every fragment.
constexpr int TAGS_PROPERTY = QTextFormat::UserProperty + 1;
const QString BODY_PREFIX = QStringLiteral("body");

}  // namespace

NetPane::NetPane(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::ArrowCursor);
}

QSize NetPane::sizeHint() const {
    // Twelve lines high.
    const int frame = 2 * frameWidth() + static_cast<int>(2 * document()->documentMargin());
    // With a 15-pixel line spacing, frame width 1 and margin 4, the height is 15 * 12 + 2 + 8 =
    // 190 pixels.
    return {QTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * 12 + frame};
}

void NetPane::tag_configure(const QString& tag, const QTextCharFormat& look) { _looks[tag] = look; }

QTextCharFormat NetPane::format_for(const QStringList& tags) const {
    QTextCharFormat format;
    // The widget font comes first so a tag's look can override it; tags merge in order, so a later
    // tag wins on conflict.
    format.setFont(font());
    for (const QString& tag : tags) {
        format.merge(_looks.value(tag));
    }
    format.setProperty(TAGS_PROPERTY, tags);
    return format;
}

void NetPane::append_parts(const std::vector<PanePart>& parts) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const PanePart& part : parts) {
        cursor.insertText(part.text, format_for(part.tags));
    }
    cursor.endEditBlock();
    moveCursor(QTextCursor::End);
    ensureCursorVisible();  // lays the new text out, so the scroll range is up to date
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

std::optional<std::pair<int, int>> NetPane::tag_range(const QString& tag) const {
    std::optional<std::pair<int, int>> range;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().property(TAGS_PROPERTY).toStringList().contains(tag)) {
                continue;
            }
            const int end = fragment.position() + fragment.length();
            // The range spans the first tagged fragment's start to the last one's end, so runs at
            // 10..15 and 30..34 give [10, 34).
            range = range ? std::pair{range->first, end} : std::pair{fragment.position(), end};
        }
    }
    return range;
}

bool NetPane::replace_tag(const QString& tag, const QString& text, const QStringList& looks) {
    const auto range = tag_range(tag);
    if (!range) {
        return false;
    }
    // Saved before the edit and restored after, so an edit above or inside the view does not
    // scroll it.
    const int scrolled = verticalScrollBar()->value();
    QTextCursor cursor(document());
    cursor.setPosition(range->first);
    cursor.setPosition(range->second, QTextCursor::KeepAnchor);
    // Inserting over a selection replaces the whole range; the new text carries only the tag and
    // the given looks, dropping other tags the old runs had.
    cursor.insertText(text, format_for(QStringList{tag} + looks));
    verticalScrollBar()->setValue(scrolled);
    return true;
}

bool NetPane::insert_after_tag(const QString& tag, const std::vector<PanePart>& parts) {
    const auto range = tag_range(tag);
    if (!range) {
        return false;
    }
    const int scrolled = verticalScrollBar()->value();
    QTextCursor cursor(document());
    cursor.setPosition(range->second);
    for (const PanePart& part : parts) {
        cursor.insertText(part.text, format_for(part.tags));
    }
    verticalScrollBar()->setValue(scrolled);
    return true;
}

void NetPane::set_look(const QString& tag, const QString& look, bool on) {
    struct Run {
        int start, end;
        QStringList tags;
    };
    // Runs are collected first and formatted afterwards, because changing formats while iterating
    // would split and merge the fragments being walked.
    std::vector<Run> runs;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QStringList tags = fragment.charFormat().property(TAGS_PROPERTY).toStringList();
            if (!tags.contains(tag) || tags.contains(look) == on) {
                continue;
            }
            if (on) {
                tags.append(look);
            } else {
                tags.removeAll(look);
            }
            runs.push_back({fragment.position(), fragment.position() + fragment.length(), tags});
        }
    }
    const int scrolled = verticalScrollBar()->value();
    for (const Run& run : runs) {
        QTextCursor cursor(document());
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        // setCharFormat replaces the whole format, rebuilt from the updated tag list so the looks
        // match the tags.
        cursor.setCharFormat(format_for(run.tags));
    }
    verticalScrollBar()->setValue(scrolled);
}

QStringList NetPane::tags_at(int position) const {
    QTextCursor cursor(document());
    cursor.setPosition(position);
    // Selecting one character rightwards makes charFormat report that character's format; at the
    // document end there is none.
    if (!cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor)) {
        return {};
    }
    return cursor.charFormat().property(TAGS_PROPERTY).toStringList();
}

int NetPane::char_at(const QPoint& viewport_point) const {
    const QPointF point = QPointF(viewport_point) +
                          QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    auto* layout = document()->documentLayout();
    // FuzzyHit returns the nearest position even off the text; the loop below then requires the
    // point to lie on a line and before its text's end.
    const int near = layout->hitTest(point, Qt::FuzzyHit);
    if (near < 0) {
        return -1;
    }
    const QTextBlock block = document()->findBlock(near);
    const QPointF local = point - layout->blockBoundingRect(block).topLeft();
    const QTextLayout* text_layout = block.layout();
    for (int i = 0; i < text_layout->lineCount(); ++i) {
        const QTextLine line = text_layout->lineAt(i);
        if (!line.rect().contains(local)) {
            continue;
        }
        // Past the end of a line's text no character is under the pointer, so the empty right part
        // of a line gives -1.
        if (local.x() >= line.x() + line.naturalTextWidth()) {
            return -1;
        }
        // CursorOnCharacter picks the character the x lies on rather than the nearest gap; adding
        // block.position() makes it a document position.
        return block.position() + line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
    }
    return -1;
}

int NetPane::message_at(const QPoint& viewport_point) const {
    const int position = char_at(viewport_point);
    if (position < 0) {
        return -1;
    }
    for (const QString& tag : tags_at(position)) {
        bool ok = false;
        // "body12" gives 12; a tag such as "bodyx" fails toInt, leaves ok false, and the next tag
        // is tried.
        const int number =
            tag.startsWith(BODY_PREFIX) ? tag.mid(BODY_PREFIX.size()).toInt(&ok) : -1;
        if (ok) {
            return number;
        }
    }
    return -1;
}

int NetPane::resend_at(const QPoint& viewport_point) const {
    const int position = char_at(viewport_point);
    if (position < 0) {
        return -1;
    }
    for (const QString& tag : tags_at(position)) {
        bool ok = false;
        const int number = tag.startsWith("resend") ? tag.mid(6).toInt(&ok) : -1;
        if (ok) {
            return number;
        }
    }
    return -1;
}

void NetPane::mousePressEvent(QMouseEvent* event) {
    // Qt's handling runs first so mouse selection still works; a resend hit then takes priority
    // over a message click.
    QTextEdit::mousePressEvent(event);
    const int piece =
        event->button() == Qt::LeftButton ? resend_at(event->position().toPoint()) : -1;
    if (piece >= 0 && on_resend) {
        on_resend(piece);
        return;
    }
    const int number =
        event->button() == Qt::LeftButton ? message_at(event->position().toPoint()) : -1;
    if (number >= 0 && on_click) {
        on_click(number);
    }
}

void NetPane::mouseDoubleClickEvent(QMouseEvent* event) {
    const int number =
        event->button() == Qt::LeftButton ? message_at(event->position().toPoint()) : -1;
    if (number < 0) {
        QTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    // A replay, not a word selection.
    if (on_double_click) {
        on_double_click(number);
    }
}

void NetPane::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    const bool over_message =
        message_at(event->position().toPoint()) >= 0 || resend_at(event->position().toPoint()) >= 0;
    viewport()->setCursor(over_message ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace vandrel
