#pragma once
// The Net pane: read-only text whose runs carry named tags. A tag gives its runs a look
// (colour, font); tags named "body<n>" mark message n, which a click reveals and a double
// click replays, with a hand cursor over them.

#include <QHash>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextEdit>
#include <functional>
#include <utility>
#include <vector>

namespace vandrel {

struct PanePart {
    QString text;
    QStringList tags;
};

class NetPane : public QTextEdit {
    Q_OBJECT
public:
    explicit NetPane(QWidget* parent = nullptr);

    void tag_configure(const QString& tag, const QTextCharFormat& look);

    // Appends the parts at the end and scrolls so the end is visible.
    void append_parts(const std::vector<PanePart>& parts);

    // Document positions [start, end) covered by the tag, or nothing.
    std::optional<std::pair<int, int>> tag_range(const QString& tag) const;

    // Replaces the tag's text with `text` carrying that tag and the looks given; the view
    // does not move.
    bool replace_tag(const QString& tag, const QString& text, const QStringList& looks = {});

    // Inserts the parts right after the tag's last run (before the line's end); the view
    // does not move.
    bool insert_after_tag(const QString& tag, const std::vector<PanePart>& parts);

    // Adds the look to the tag's text, or takes it away; the view does not move.
    void set_look(const QString& tag, const QString& look, bool on);

    QStringList tags_at(int position) const;
    // The document position of the character under a viewport point, or -1.
    int char_at(const QPoint& viewport_point) const;

    std::function<void(int)> on_click;  // message number
    std::function<void(int)> on_double_click;
    std::function<void(int)> on_resend;  // a click on a run tagged "resend<n>"; n

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QTextCharFormat format_for(const QStringList& tags) const;
    int message_at(const QPoint& viewport_point) const;
    int resend_at(const QPoint& viewport_point) const;

    QHash<QString, QTextCharFormat> _looks;
};

}  // namespace vandrel
