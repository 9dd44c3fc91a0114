// A drop-down list of names the system gives (sound cards: card, device and PCM) that may be longer
// than the room a window has for the list. Each name is shown whole where it fits; a longer one
// gives its middle to an ellipsis, so its start and its end stay in sight, and is read whole in the
// entry's tip (the list's own tip holds the chosen name whole). The list never asks for more width
// than a typical name's.
#pragma once

#include <QComboBox>
#include <QStringList>

class NameComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NameComboBox(QWidget* parent = nullptr);

    void addName(const QString& name);
    // The whole name of entry `index`, however it is shown.
    QString name(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void shorten();
    void followCurrent();
};
