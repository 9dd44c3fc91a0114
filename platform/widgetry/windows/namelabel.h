// A label for a name the system gives (a sound card: card, device and PCM) that wraps at its spaces
// onto the lines below. A word too long for a line of its own (a declared PCM such as
// "plughw:CARD=…,DEV=0") gives its middle to an ellipsis, so both its start and its end stay in
// sight; the whole name is the tip over it.
#pragma once

#include <QLabel>
#include <QString>

class NameLabel : public QLabel {
    Q_OBJECT
public:
    explicit NameLabel(QWidget* parent = nullptr);

    void setName(const QString& name);
    QString name() const { return m_name; }

    // The text as shown in `width` pixels of room: each word wider than the room cut in its middle.
    QString shownFor(int width) const;

    int heightForWidth(int width) const override;
    // Any width: a long word is cut to the room the layout gives.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int roomFor(int width) const;
    void shorten();

    QString m_name;
};
