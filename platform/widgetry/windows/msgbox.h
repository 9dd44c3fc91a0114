// Message boxes of windowed programs: MsgBox with the Windows style codes and results, one
// replaceable handler (tests install one that records and answers), and the box that shows
// GeneralUtilities::CustomMessageBox questions. Every text is shown as plain text, never markup.
#pragma once

#include "platform/widgetry/messageboxcodes.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;


using MsgBoxHandler = std::function<int(const QString& prompt, int style, const QString& title)>;

// Shows the box through the installed handler (default: a modal QMessageBox) and returns 1-7.
// An empty title is the program's title (QCoreApplication::applicationName()).
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = QString());

namespace MessageBoxes {

// Replaces the handler of MsgBox; an empty one restores the QMessageBox default.
void SetMsgBoxHandler(MsgBoxHandler handler);

// The box the default handler shows, built but not shown: icon, buttons, default and escape of the
// style code, plain text. The caller owns it. Each button's MsgBoxResult is its "result" property.
QMessageBox* makeStandardBox(const QString& prompt, int style, const QString& title, QWidget* parent = nullptr);
// Shows a box made by makeStandardBox modally and returns the pressed button's result
// (the escape button's when the box is closed another way).
int execStandardBox(QMessageBox* box);

// One button entry of CustomMessageBox: "left:" or "right:", then "default:" or "cancel:"
// (in either order, any case), then the caption.
struct CustomButton {
    QString caption;
    bool right = false;
    bool isDefault = false;
    bool isCancel = false;
};
CustomButton parseCustomButton(const QString& spec);
// The caption of the default button of a CustomMessageBox's list, else of its first ("" for none):
// the answer of a box nobody is there to answer.
QString defaultButtonCaption(const QStringList& buttons);

// The box for CustomMessageBox, built but not shown: left buttons first, then right ones, each in
// the given order; style is the icon code. Each button carries its caption as the "caption" property.
QMessageBox* makeCustomBox(const QString& prompt, const QStringList& buttons, const QString& title, int style,
                           QWidget* parent = nullptr);

// Installs a QMessageBox handler for GeneralUtilities::CustomMessageBox. It returns the chosen
// caption without its prefixes; closing the box another way answers the cancel button, else the
// default one, else the last.
void InstallCustomMessageBoxHandler();

}  // namespace MessageBoxes
