// Access settings of a log's comments: fixed-width description and password fields.
#pragma once

#include <QString>

class CComment {
public:
    static constexpr int kDescriptionWidth = 50;
    static constexpr int kPasswordWidth = 15;

    bool CanChangePassword = false;

    // Each text reads back at its full width: set texts are cut or padded with blanks; a field
    // never set reads as NUL characters.
    QString Description() const { return m_description; }
    void setDescription(const QString& v);
    QString EditPassword() const { return m_editPassword; }
    void setEditPassword(const QString& v);
    QString ViewPassword() const { return m_viewPassword; }
    void setViewPassword(const QString& v);
    QString EditEnteredPassword() const { return m_editEnteredPassword; }
    void setEditEnteredPassword(const QString& v);
    QString ViewEnteredPassword() const { return m_viewEnteredPassword; }
    void setViewEnteredPassword(const QString& v);

    void CopySettings(const CComment& from);

private:
    QString m_description = QString(kDescriptionWidth, QChar(0));
    QString m_editPassword = QString(kPasswordWidth, QChar(0));
    QString m_viewPassword = QString(kPasswordWidth, QChar(0));
    QString m_editEnteredPassword = QString(kPasswordWidth, QChar(0));
    QString m_viewEnteredPassword = QString(kPasswordWidth, QChar(0));
};
