// The hover button: a command button that paints itself (classic, flat or through the style),
// follows the mouse, can be a check box or an option, can be see-through over its parent, and can
// carry a drop-menu part at its right edge. Every event passes pixels.
#pragma once

#include "Common/Components/HoverButton/chovbtndropmenu.h"
#include "Common/Components/HoverButton/hoverlogic.h"
#include "Common/Components/HoverButton/windows/hoverpicture.h"

#include <QIcon>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

#include <memory>

#include <QMimeData>

struct HoverFace;

class HoverCommand : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption)
public:
    explicit HoverCommand(QWidget* parent = nullptr);
    ~HoverCommand() override;

    qint32 AlignTextH() const { return m_alignTextH; }
    void setAlignTextH(qint32 v);
    qint32 AlignTextV() const { return m_alignTextV; }
    void setAlignTextV(qint32 v);
    qint32 AlignPictureH() const { return m_alignPicH; }
    void setAlignPictureH(qint32 v);
    qint32 AlignPictureV() const { return m_alignPicV; }
    void setAlignPictureV(qint32 v);
    qint32 Orientation() const { return m_orientation; }
    void setOrientation(qint32 v);
    QFont Font() const { return font(); }
    void setFont(const QFont& f);
    qint32 Margin() const { return m_margin; }
    void setMargin(qint32 v);
    qint32 TextSpacing() const { return m_textSpacing; }
    void setTextSpacing(qint32 v);
    qint32 BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(qint32 v);   // outside 0 to 3: error 380, nothing stored
    bool BorderPopup() const { return m_borderPopup; }
    void setBorderPopup(bool v);
    bool HighlightText() const { return m_highlightText; }
    void setHighlightText(bool v) { m_highlightText = v; }
    HoverPicture Picture() const { return m_picture; }
    void setPicture(const HoverPicture& p);
    HoverPicture HovPicture() const { return m_hovPicture; }
    void setHovPicture(const HoverPicture& p);
    HoverPicture DownPicture() const { return m_downPicture; }
    void setDownPicture(const HoverPicture& p);
    HoverPicture BGPicture() const { return m_bgPicture; }
    void setBGPicture(const HoverPicture& p);
    QString Caption() const { return m_caption; }
    void setCaption(const QString& text);
    QChar accessKey() const { return m_accessKey; }
    bool Enabled() const { return isEnabled(); }
    void setEnabled(bool v);
    quint32 BackColour() const { return m_backColour; }
    void setBackColour(quint32 v);
    quint32 ForeColour() const { return m_foreColour; }
    void setForeColour(quint32 v);
    quint32 HighlightTextColour() const { return m_highlightTextColour; }
    void setHighlightTextColour(quint32 v);
    qint32 Style() const { return m_style; }
    void setStyle(qint32 v) { m_style = v; }
    bool Value() const { return m_value; }
    void setValue(bool v);   // from code: the other options are left alone
    bool MoveContentsOnDown() const { return m_moveContentsOnDown; }
    void setMoveContentsOnDown(bool v) { m_moveContentsOnDown = v; }
    qint32 TransparentColourPixelX() const { return m_transparentX; }
    void setTransparentColourPixelX(qint32 v) { m_transparentX = v; }
    qint32 TransparentColourPixelY() const { return m_transparentY; }
    void setTransparentColourPixelY(qint32 v) { m_transparentY = v; }
    bool ShowBorders() const { return m_showBorders; }
    void setShowBorders(bool v);
    bool XPThemed() const { return m_xpThemed; }
    void setXPThemed(bool v);
    quint32 BorderFillColour() const { return m_borderFillColour; }
    void setBorderFillColour(quint32 v);
    quint32 BorderDownFillColour() const { return m_borderDownFillColour; }
    void setBorderDownFillColour(quint32 v);
    quint8 BorderFillTransparency() const { return m_borderFillTransparency; }
    void setBorderFillTransparency(int v);   // 0 to 255, else error 380
    quint32 BorderColour() const { return m_borderColour; }
    void setBorderColour(quint32 v);
    quint8 AlphaTransparency() const { return m_alpha; }
    void setAlphaTransparency(int v);        // 0 to 255, else error 380
    quint32 DownTextColour() const { return m_downTextColour; }
    void setDownTextColour(quint32 v);
    std::shared_ptr<cHovBtnDropMenu> DropMenu() const { return m_dropMenu; }
    void setDropMenu(std::shared_ptr<cHovBtnDropMenu> menu);
    qint32 OLEDropMode() const { return m_oleDropMode; }
    void setOLEDropMode(qint32 v);
    bool ShowFocusRect() const { return m_showFocusRect; }
    void setShowFocusRect(bool v);

    // The host's default and cancel button roles: Enter and Escape in its window raise Click.
    bool Default() const { return m_default; }
    void setDefault(bool v);
    bool Cancel() const { return m_cancel; }
    void setCancel(bool v);

    void Refresh();

    // Saved properties: a new control, loading (never throws: a bad value takes its key's default
    // and writes a debug line) and saving (defaults left out, "Font" always written).
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // State, for hosts and tests.
    qint32 visualState() const { return m_state; }
    int borderWidth() const { return m_borderWidth; }
    bool focusCueApplies() const;
    bool themesInEffect() const { return m_xpThemed; }
    HoverLogic::LayoutResult currentLayout() const;
    // Paints the whole face into an image of the control's size (what a paint copies to the screen).
    QImage renderFace();
    // Whether every caption line lies whole inside the face, inside the borders and clear of a
    // drop-menu part (the texts-fit check of the window tests asks this).
    Q_INVOKABLE bool captionFits() const;
    // Room for the caption on one line, the picture beside or above it, the borders and margins:
    // what a layout gives the button unless told otherwise.
    QSize sizeHint() const override;
    int paintCount() const { return m_paintCount; }

signals:
    void Click();
    void MouseLeave();
    void MouseMove(qint16& Button, qint16& Shift, float& X, float& Y);
    void MouseDown(qint16& Button, qint16& Shift, float& X, float& Y);
    void MouseUp(qint16& Button, qint16& Shift, float& X, float& Y);
    void GetPictureOrg(qint32& X, qint32& Y);
    void DropMenuClick();
    void DropMenuMouseLeave();   // declared for hosts; never raised
    void DropMenuMouseMove(qint16& Button, qint16& Shift, float& X, float& Y);
    void DropMenuMouseDown(qint16& Button, qint16& Shift, float& X, float& Y);
    void DropMenuMouseUp(qint16& Button, qint16& Shift, float& X, float& Y);
    void OLEDragDrop(const QMimeData* Data, qint32& Effect, qint16& Button, qint16& Shift, float& X, float& Y);
    void OLEDragOver(const QMimeData* Data, qint32& Effect, qint16& Button, qint16& Shift, float& X, float& Y,
                     qint16& State);
    // A saved property changed (the host marks its form as changed).
    void propertyChanged(const QString& name);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    enum class Part { Button, Drop };
    void repaint_();
    void notify(const char* name);
    void raiseMouse(int kind, Part part, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, const QPointF& pos);
    void mouseLeft();
    void performClick();
    void clearOtherOptions();
    void updateButtonActive();
    void regrabShortcuts();
    Part partAt(double x) const;
    qint32 effectiveState() const;   // pressed for a ticked check box or option
    bool pressOffsetApplies() const;
    QColor colour(quint32 ole) const;
    QMargins themeMargins(int themeButtonState) const;
    void initStyleOption(class QStyleOptionButton* opt, int themeButtonState) const;
    // What the face shows now, for the painter (asks the host for the background's origin).
    HoverFace faceForPaint();

    QString m_caption;
    QChar m_accessKey;
    HoverPicture m_picture, m_hovPicture, m_downPicture, m_bgPicture;
    qint32 m_borderStyle = hcsThinBorder;
    int m_borderWidth = 1;
    bool m_borderPopup = true;
    bool m_showBorders = true;
    bool m_showFocusRect = false;
    bool m_highlightText = false;
    quint32 m_highlightTextColour = 0;
    quint32 m_downTextColour = 0x80000012;
    quint32 m_backColour = 0x8000000F;
    quint32 m_foreColour = 0x80000012;
    qint32 m_alignTextH = hcaLeft, m_alignTextV = hcaMiddle, m_alignPicH = hcaLeft, m_alignPicV = hcaMiddle;
    qint32 m_orientation = hcoHorizontal;
    qint32 m_margin = 5;
    qint32 m_textSpacing = 3;
    qint32 m_style = hcButton;
    bool m_value = false;
    bool m_moveContentsOnDown = true;
    qint32 m_transparentX = 0, m_transparentY = 0;
    bool m_xpThemed = false;
    quint8 m_alpha = 255;
    quint32 m_borderFillColour = 255;
    quint32 m_borderDownFillColour = 0x000586FF;
    quint8 m_borderFillTransparency = 128;
    quint32 m_borderColour = 255;
    std::shared_ptr<cHovBtnDropMenu> m_dropMenu;
    qint32 m_oleDropMode = odmNone;
    bool m_default = false;
    bool m_cancel = false;

    qint32 m_state = hcNormal;
    bool m_hasFocus = false;
    bool m_buttonActive = false;
    bool m_inEvent = false;
    bool m_leftDuringEvent = false;
    bool m_loading = false;
    bool m_inside = false;
    bool m_pressed = false;
    int m_paintCount = 0;
    int m_mnemonicId = 0;
    int m_enterId = 0, m_returnId = 0, m_escapeId = 0;
};
