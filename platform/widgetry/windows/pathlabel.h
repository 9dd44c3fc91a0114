// A label for a path on one line: where the path is longer than the label, its middle gives way to
// an ellipsis ("/srv/arvo/…/Morning Show"), as file managers show paths, so that both the drive or
// share and the folder's own name stay in sight; the whole path is the tip over it.
#pragma once

#include <QLabel>
#include <QString>

class PathLabel : public QLabel {
    Q_OBJECT
public:
    explicit PathLabel(QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return m_path; }

    // As wide as the whole path when there is room; any narrower when there is not.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_path;
};
