// The window shown while the capture program starts: logo, version, system, the current action and
// a strip of step pictures with their captions.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QWidget>

class QLabel;
namespace Twips {
class TwipForm;
}

class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);
    ~frmSplash() override;

    bool Floating() const { return m_floating; }
    void setFloating(bool floating);
    qint16 NumberIcons() const { return m_count; }
    void setNumberIcons(qint16 count);
    void SetIconInfo(qint16 index, const QString& key, const QString& caption);
    qint32 GetIconIndex(const QString& key) const;
    qint16 LastIconChangedIndex() const { return m_lastChanged; }
    void setLastIconChangedIndex(qint16 index) { m_lastChanged = index; }
    // Writes the action line and paints it at once.
    void setCurrentAction(const QString& text);
    // Form_Unload: every step cleared.
    void Unload();

    QLabel* lblVersion = nullptr;
    QLabel* lblCompany = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblPlatform = nullptr;
    QLabel* lblRelease = nullptr;
    QLabel* lblCurrentAction = nullptr;
    QLabel* lblWarning = nullptr;
    QWidget* Picture1 = nullptr;
    QList<QLabel*> imgIcon;              // element 0 is the template
    QList<QLabel*> lblIconDescription;   // element 0 is the template
    QHash<QString, QPixmap> imgIconList;

    // The system's name (PRETTY_NAME of an os-release file) and the kernel release.
    static QString PlatformName(const QString& osReleaseFile = QStringLiteral("/etc/os-release"));

    // The strip's geometry in twips.
    static constexpr int kInnerWidth = 6120;
    static constexpr int kStripHeight = 1200;
    static constexpr int kImageSize = 480;
    static constexpr int kCaptionHeight = 255;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* makeStep(int index);
    void placeSteps();
    Twips::TwipForm* m_form = nullptr;
    bool m_floating = false;
    qint16 m_count = 0;
    qint16 m_lastChanged = 0;
};
